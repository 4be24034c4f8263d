#include "screen_saver_inhibit.h"
#include "wake_lock.h"

namespace orv {

WakeLock& systemWakeLock() {
    // Never destroyed: an answer still on its way at exit must not meet a bus connection that the
    // D-Bus module has already torn down. Ending the program's bus connection ends its inhibit.
    static auto* lock = new ScreenSaverInhibit(QDBusConnection::sessionBus());
    return *lock;
}

} // namespace orv
