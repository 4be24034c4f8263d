#pragma once

#include "core/clock.h"

#include <functional>
#include <vector>

namespace orv::test {

// A clock that stands still until the test advances it; due timers fire in time order, each at
// its own due time, with the event loop run between them so that resumed work can arm new ones.
class FakeClock final : public Clock {
public:
    FakeClock();
    ~FakeClock() override;

    WallTime now() const override { return wall_; }
    MonoTime monotonicNow() const override { return mono_; }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;

    void setWall(WallTime wall) { wall_ = wall; }
    void setUnixSeconds(qint64 seconds);
    // Moves the wall clock alone, as a user or a time sync would.
    void jumpWall(Duration by) { wall_ += by; }

    void advance(Duration by);
    // Jumps to the earliest pending timer and fires it; false when none is pending.
    bool advanceToNextTimer();
    int pendingTimers() const;
    // The time from now until the earliest pending timer.
    std::optional<Duration> nextDue() const;

    // Time since the fake clock was made, for asserting when something happened.
    Duration elapsed() const;

    // Runs after each timer's timeout handlers, before the events they posted: a look at the
    // step that a timer drove, whoever owns the timer.
    std::function<void()> afterTimeout;

private:
    friend class FakeTimer;
    struct Entry;
    std::vector<Entry*> timers_;
    WallTime wall_;
    MonoTime mono_;
    MonoTime start_;
    quint64 sequence_ = 0;
};

// Runs real network events and fake time until `done` holds: whenever the event loop has been
// quiet for a few real milliseconds, the fake clock jumps to its next timer. Fails (returns
// false) when nothing is pending and `done` still does not hold, or after `maxFake`.
bool driveUntil(FakeClock& clock, const std::function<bool()>& done,
                Duration maxFake = std::chrono::hours(1), int quietMs = 20);

// Runs the event loop for a few real milliseconds without touching fake time.
void settle(int quietMs = 20);
// The same, returning early (true) as soon as `done` holds.
bool settleUnless(int quietMs, const std::function<bool()>& done);

} // namespace orv::test
