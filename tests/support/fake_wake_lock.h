#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "platform/wake_lock.h"

#include <QList>

namespace orv::test {

// Records every call that reaches the platform; the next call fails when asked to, and every call
// takes `delay` on `clock` when one is given.
class FakeWakeLock final : public WakeLock {
public:
    QCoro::Task<> setEnabled(bool on) override {
        calls.append(on);
        if (clock && delay.count() > 0) {
            const Duration wait = delay;
            co_await clock->sleep(wait);
        }
        if (failNext) {
            failNext = false;
            throw Error(QStringLiteral("denied"));
        }
        co_return;
    }

    QList<bool> calls;
    Clock* clock = nullptr;
    Duration delay{0};
    bool failNext = false;
};

} // namespace orv::test
