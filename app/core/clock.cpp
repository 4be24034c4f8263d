/*
 * Supplies the real clock. SystemClock reads the system and steady clocks at microsecond precision
 * and makes SystemTimer, a QTimer wrapper whose timeout is passed on as the ClockTimer signal.
 * Clock::sleep uses whatever createTimer() the concrete clock gives.
 */
#include "clock.h"

#include "next_signal.h"

#include <QTimer>

namespace orv {

namespace {

class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject* parent) : ClockTimer(parent) {
        // Coarse timers may fire ~5 % early; time-outs and back-offs must not.
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(Duration interval, bool repeating) override {
        timer_.setSingleShot(!repeating);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace

QCoro::Task<> Clock::sleep(Duration duration) {
    // The timer lives in the coroutine frame until it resumes, so it is destroyed only after its
    // single timeout.
    auto timer = createTimer();
    timer->start(duration);
    co_await nextSignal(timer.get(), &ClockTimer::timeout);
}

qint64 Clock::nowUnixSeconds() const {
    // duration_cast truncates: 1.9 s after the epoch gives 1.
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

qint64 Clock::nowUnixMillis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

WallTime SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

MonoTime SystemClock::monotonicNow() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now());
}

std::unique_ptr<ClockTimer> SystemClock::createTimer(QObject* parent) {
    return std::make_unique<SystemTimer>(parent);
}

SystemClock& SystemClock::instance() {
    // Made on first call; C++ makes that first initialisation run once even across threads.
    static SystemClock clock;
    return clock;
}

} // namespace orv
