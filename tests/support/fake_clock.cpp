/*
 * Implements the fake clock. Every timer it creates registers an entry in the clock's list, and
 * advance() fires those entries in order of due time, with the order in which they were started
 * breaking ties. Monotonic time and wall time move together to each due time. After each timeout,
 * posted events run, so resumed coroutines can arm new timers within the same advance. Destroying
 * the clock detaches the timers that are left, so that they never fire. The helpers run the real
 * event loop until it goes quiet, and driveUntil alternates that with jumps to the next fake
 * timer.
 */
#include "fake_clock.h"

#include "core/http_client.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <algorithm>

namespace orv::test {

struct FakeClock::Entry {
    MonoTime due;
    // Used only by repeating timers, to set the next due time after each firing.
    Duration interval;
    bool repeating = false;
    bool active = false;
    // Breaks ties between equal due times: the timer started first fires first.
    quint64 order = 0;
    ClockTimer* timer = nullptr;
};

class FakeTimer final : public ClockTimer {
public:
    FakeTimer(FakeClock* clock, QObject* parent) : ClockTimer(parent), clock_(clock) {
        entry_.timer = this;
        // The timer holds its entry inside itself, and the clock holds only a pointer to it. The
        // destructor must remove the pointer again.
        clock_->timers_.push_back(&entry_);
    }
    ~FakeTimer() override {
        // A detached timer has no clock, so there is no list to remove itself from.
        if (clock_)
            std::erase(clock_->timers_, &entry_);
    }

    void start(Duration interval, bool repeating) override {
        // A timer that outlived its clock (work left over from an earlier test) never fires.
        if (!clock_)
            return;
        entry_.interval = interval;
        entry_.repeating = repeating;
        entry_.due = clock_->mono_ + interval;
        entry_.active = true;
        // Each start, including a restart, gets a new place in the order, so a restarted timer
        // fires after others due at the same time.
        entry_.order = ++clock_->sequence_;
    }
    void stop() override { entry_.active = false; }
    bool isActive() const override { return entry_.active; }

    void detach() { clock_ = nullptr; }

private:
    FakeClock* clock_;
    FakeClock::Entry entry_;
};

FakeClock::FakeClock()
    : wall_(std::chrono::time_point_cast<std::chrono::microseconds>(
          std::chrono::system_clock::from_time_t(1'750'000'000))),
      mono_(MonoTime(std::chrono::hours(1000))), start_(mono_) {}

FakeClock::~FakeClock() {
    // Surviving timers must stop touching the clock's list once it is gone.
    for (Entry* entry : timers_)
        static_cast<FakeTimer*>(entry->timer)->detach();
}

std::unique_ptr<ClockTimer> FakeClock::createTimer(QObject* parent) {
    return std::make_unique<FakeTimer>(this, parent);
}

void FakeClock::setUnixSeconds(qint64 seconds) {
    wall_ = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(static_cast<time_t>(seconds)));
}

int FakeClock::pendingTimers() const {
    return static_cast<int>(
        std::count_if(timers_.begin(), timers_.end(), [](const Entry* e) { return e->active; }));
}

std::optional<Duration> FakeClock::nextDue() const {
    std::optional<MonoTime> earliest;
    for (const Entry* entry : timers_)
        if (entry->active && (!earliest || entry->due < *earliest))
            earliest = entry->due;
    if (!earliest)
        return std::nullopt;
    // Relative to now. A pending timer is never overdue after advance(), so this is normally zero
    // or more.
    return std::chrono::duration_cast<Duration>(*earliest - mono_);
}

Duration FakeClock::elapsed() const {
    return std::chrono::duration_cast<Duration>(mono_ - start_);
}

void FakeClock::advance(Duration by) {
    const MonoTime target = mono_ + by;
    while (true) {
        Entry* next = nullptr;
        for (Entry* entry : timers_)
            if (entry->active && entry->due <= target &&
                (!next || entry->due < next->due ||
                 (entry->due == next->due && entry->order < next->order)))
                next = entry;
        if (!next)
            break;
        const auto step = next->due - mono_;
        mono_ = next->due;
        // Wall time moves by the same step as monotonic time. Only jumpWall and setWall move it
        // alone.
        wall_ += std::chrono::duration_cast<std::chrono::microseconds>(step);
        if (next->repeating)
            next->due += next->interval;
        else
            next->active = false;
        emit next->timer->timeout();
        if (afterTimeout)
            afterTimeout();
        // Lets the handlers' posted work and any resumed coroutines run before the next timer is
        // chosen.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Whatever is left of the step, after the last timer fired, up to the target.
    wall_ += std::chrono::duration_cast<std::chrono::microseconds>(target - mono_);
    mono_ = target;
}

bool FakeClock::advanceToNextTimer() {
    const auto due = nextDue();
    if (!due)
        return false;
    // Clamped, so that advance() never moves time backward.
    advance(std::max(*due, Duration::zero()));
    return true;
}

void settle(int quietMs) {
    settleUnless(quietMs, [] { return false; });
}

bool settleUnless(int quietMs, const std::function<bool()>& done) {
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer bound;
    bound.start();
    // Returns once quietMs of real time pass without an event, or after 5 s of real time at most.
    while (quiet.elapsed() < quietMs && bound.elapsed() < 5000) {
        QCoreApplication::sendPostedEvents();
        if (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
            quiet.restart();
        else
            QThread::usleep(200);
        if (done())
            return true;
    }
    return done();
}

bool driveUntil(FakeClock& clock, const std::function<bool()>& done, Duration maxFake,
                int quietMs) {
    const Duration startAt = clock.elapsed();
    // Each round first lets real work go quiet, then jumps one fake timer.
    for (int round = 0; round < 100000; ++round) {
        // A request in flight may be waiting on a real peer that a loaded machine is slow to run:
        // give it longer before fake time jumps past its answer.
        if (settleUnless(HttpClient::exchangesInFlight() > 0 ? quietMs * 10 : quietMs, done))
            return true;
        const auto due = clock.nextDue();
        if (!due) {
            // Nothing waits on fake time: real work (a peer's own timers) may still be coming.
            QElapsedTimer wait;
            wait.start();
            // Waits up to 3 s of real time for real work to arm a fake timer before giving up.
            while (!done() && !clock.nextDue() && wait.elapsed() < 3000)
                settleUnless(quietMs, done);
            if (done())
                return true;
            if (!clock.nextDue())
                return false;
            continue;
        }
        // Stops before the jump that would take total fake time past maxFake, counted from the
        // call.
        if (clock.elapsed() - startAt + *due > maxFake)
            return false;
        clock.advanceToNextTimer();
    }
    return false;
}

} // namespace orv::test
