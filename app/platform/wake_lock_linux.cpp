#include "core/errors.h"
#include "core/log.h"
#include "wake_lock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <optional>
#include <qcoro/qcorosignal.h>

namespace orv {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

// The desktop's screen-saver inhibit over D-Bus; where the session has no such service the lock
// is a logged no-op, and the display follows the desktop's own settings.
class ScreenSaverInhibit final : public WakeLock {
public:
    QCoro::Task<> setEnabled(bool on) override {
        if (!on && holders_ == 0)
            co_return;
        holders_ += on ? 1 : -1;
        if ((on && holders_ != 1) || (!on && holders_ != 0))
            co_return;
        try {
            co_await apply(on);
        } catch (...) {
            holders_ += on ? -1 : 1;
            throw;
        }
    }

private:
    QCoro::Task<> apply(bool on) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() ||
            !bus.interface()->isServiceRegistered(service).value()) {
            debugLog(lcCore(), QStringLiteral("[WakeLock] no screen-saver service; the display "
                                              "follows the desktop's settings"));
            co_return;
        }
        if (!on && !cookie_)
            co_return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, path, service, on ? QStringLiteral("Inhibit") : QStringLiteral("UnInhibit"));
        if (on)
            call << QStringLiteral("ORV-Cam-QX Live") << QStringLiteral("Live view");
        else
            call << *cookie_;
        QDBusPendingCall pending = bus.asyncCall(call);
        auto* watcher = new QDBusPendingCallWatcher(pending);
        co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
        watcher->deleteLater();
        const QDBusMessage reply = pending.reply();
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw Error(QStringLiteral("screen-saver service: %1").arg(reply.errorName()));
        if (on)
            cookie_ = reply.arguments().value(0).toUInt();
        else
            cookie_.reset();
    }

    int holders_ = 0;
    std::optional<uint> cookie_;
};

} // namespace

WakeLock& systemWakeLock() {
    static ScreenSaverInhibit lock;
    return lock;
}

} // namespace orv
