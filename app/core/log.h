#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>

namespace orv {

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcOta)

// Writes one debug line. Lines start with the writer's tag, "[CamNotifier] ...", and never carry
// a secret.
void debugLog(const QLoggingCategory& category, const QString& line);
inline void debugLog(const QString& line) {
    debugLog(lcServices(), line);
}

// Text a peer sent, fit for a log line: control characters as \xNN, so that nothing a peer sends
// can break or forge a line.
QString escapeControls(const QString& text);

// Collects every debug line written while it lives; tests read what a unit logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    QStringList linesStartingWith(const QString& prefix) const;
    bool contains(const QString& fragment) const;
    void clear() { lines_.clear(); }

private:
    friend void debugLog(const QLoggingCategory&, const QString&);
    QStringList lines_;
};

} // namespace orv
