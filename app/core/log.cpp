/*
 * Sends debug lines to Qt's category logging and copies each to every LogCapture alive. A capture
 * registers itself in a function-local list when built and leaves it when destroyed, so it sees
 * only lines written during its lifetime.
 */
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

QString escapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 controls, DEL, C1 controls and the two Unicode line separators are escaped, at least
        // two hex digits wide: a newline gives "\x0a", U+2028 gives "\x2028".
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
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
