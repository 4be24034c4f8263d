#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orv {

using Duration = std::chrono::milliseconds;
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::microseconds>;

// A timer that runs on a Clock: the real one on Qt's precise timers, the fake one when a test
// advances time.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(Duration interval, bool repeating = false) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// Every duration of the program goes through a Clock, so that tests can run minutes of timers in
// milliseconds.
class Clock {
public:
    virtual ~Clock() = default;

    virtual WallTime now() const = 0;
    virtual MonoTime monotonicNow() const = 0;
    virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) = 0;

    // Resumes the awaiting coroutine after `duration`, on the caller's thread.
    QCoro::Task<> sleep(Duration duration);

    qint64 nowUnixSeconds() const;
    qint64 nowUnixMillis() const;
};

class SystemClock final : public Clock {
public:
    WallTime now() const override;
    MonoTime monotonicNow() const override;
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;

    // The clock the program runs on.
    static SystemClock& instance();
};

} // namespace orv
