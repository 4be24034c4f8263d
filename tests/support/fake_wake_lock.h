#pragma once

#include "core/errors.h"
#include "platform/wake_lock.h"

#include <QList>

namespace orv::test {

// Records every call that reaches the platform; the next call fails when asked to.
class FakeWakeLock final : public WakeLock {
public:
    QCoro::Task<> setEnabled(bool on) override {
        calls.append(on);
        if (failNext) {
            failNext = false;
            throw Error(QStringLiteral("denied"));
        }
        co_return;
    }

    QList<bool> calls;
    bool failNext = false;
};

} // namespace orv::test
