#include "log.h"

#include <vector>

namespace orv {

Q_LOGGING_CATEGORY(lcCore, "orv.core")
Q_LOGGING_CATEGORY(lcServices, "orv.services")
Q_LOGGING_CATEGORY(lcUi, "orv.ui")
Q_LOGGING_CATEGORY(lcOta, "orv.ota")

namespace {
// Everything runs on one thread, so a plain list of captures is enough.
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> list;
    return list;
}
} // namespace

void debugLog(const QLoggingCategory& category, const QString& line) {
    qCDebug(category).noquote() << line;
    for (LogCapture* capture : captures())
        capture->lines_.append(line);
}

LogCapture::LogCapture() {
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::erase(captures(), this);
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& line : lines_)
        if (line.startsWith(prefix))
            out.append(line);
    return out;
}

bool LogCapture::contains(const QString& fragment) const {
    for (const QString& line : lines_)
        if (line.contains(fragment))
            return true;
    return false;
}

} // namespace orv
