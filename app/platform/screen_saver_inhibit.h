#pragma once

#include "wake_lock.h"

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusMessage;

namespace orv {

// The desktop's screen-saver inhibit over D-Bus. Taking and letting go never wait for the bus:
// the call is sent and the lock is held once the answer comes. A release before that answer lets
// the inhibit go as soon as it arrives, and a wish that changes while a call is on its way is
// carried out after its answer, so the desktop always ends up with what the holders last asked
// for. Where the session has no screen-saver service the lock is a logged no-op, and the display
// follows the desktop's own settings; failures are logged and never reach the holders.
class ScreenSaverInhibit final : public WakeLock {
public:
    explicit ScreenSaverInhibit(QDBusConnection bus);

    QCoro::Task<> setEnabled(bool on) override;

    // The desktop has confirmed the inhibit and it has not been let go since.
    bool held() const { return cookie_.has_value(); }
    // A call is on its way to the desktop.
    bool waiting() const { return waiting_; }

private:
    void reconcile();
    void send(bool inhibit);
    void answered(bool inhibit, const QDBusMessage& reply);

    QDBusConnection bus_;
    int holders_ = 0;
    std::optional<uint> cookie_;
    bool waiting_ = false;
    // An inhibit was asked for since the holders last went to none: a refused one is asked again
    // only once every holder let go and a new one came.
    bool tried_ = false;
    // Answers that come after the lock is gone are dropped with it.
    QObject context_;
};

} // namespace orv
