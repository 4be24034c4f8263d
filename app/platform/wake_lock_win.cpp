#include "core/errors.h"
#include "wake_lock.h"

#include <windows.h>

namespace orv {

namespace {

// The UI thread's execution state keeps the display on while a holder has the lock.
class ExecutionStateLock final : public WakeLock {
public:
    QCoro::Task<> setEnabled(bool on) override {
        if (!on && holders_ == 0)
            co_return;
        const int next = holders_ + (on ? 1 : -1);
        if ((on && next == 1) || (!on && next == 0)) {
            const EXECUTION_STATE state =
                on ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
            if (SetThreadExecutionState(state) == 0)
                throw Error(QStringLiteral("SetThreadExecutionState failed (%1)")
                                .arg(static_cast<qulonglong>(GetLastError())));
        }
        holders_ = next;
        co_return;
    }

private:
    int holders_ = 0;
};

} // namespace

WakeLock& systemWakeLock() {
    static ExecutionStateLock lock;
    return lock;
}

} // namespace orv
