#pragma once

#include <qcoro/qcorotask.h>

namespace orv {

// The screen wake lock: while enabled the display stays switched on. A failure is an Error. A
// platform that answers later returns at once and takes or lets go of the lock when its answer
// comes, in the order the calls were made.
class WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual QCoro::Task<> setEnabled(bool on) = 0;
};

// The platform's wake lock (Windows' execution state, the desktop's screen-saver inhibit on
// Linux). It counts its holders: the display may sleep again once every holder let go.
WakeLock& systemWakeLock();

} // namespace orv
