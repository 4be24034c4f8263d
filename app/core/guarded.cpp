#include "guarded.h"

namespace orv {

void logFailure(const QLoggingCategory& category, const QString& what,
                std::exception_ptr failure) noexcept {
    QString error = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
    }
    try {
        debugLog(category, what + QStringLiteral(" failed: ") + error);
    } catch (...) {
        // Out of memory while writing the line: there is nothing left to tell it with.
    }
}

} // namespace orv
