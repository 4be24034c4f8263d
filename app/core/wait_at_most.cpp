#include "wait_at_most.h"

#include "next_signal.h"

#include <QObject>
#include <exception>
#include <memory>

namespace orv {

namespace {

// The race between the step and the bound: the first to end writes the outcome, the other finds
// it written and leaves it.
class Race : public QObject {
    Q_OBJECT
public:
    std::optional<WaitOutcome> outcome;
    std::unique_ptr<ClockTimer> bound;

    void settle(WaitOutcome end) {
        if (outcome)
            return;
        outcome = std::move(end);
        bound->stop();
        emit settled();
    }

signals:
    void settled();
};

QCoro::Task<> watch(QCoro::Task<> step, std::weak_ptr<Race> race) {
    WaitOutcome end{true, std::nullopt};
    try {
        co_await step;
    } catch (const std::exception& error) {
        end.error = QString::fromUtf8(error.what());
    } catch (...) {
        end.error = QStringLiteral("unknown failure");
    }
    // The waiter may have gone on at the bound and taken the race with it.
    if (const auto alive = race.lock())
        alive->settle(std::move(end));
}

} // namespace

QCoro::Task<WaitOutcome> waitAtMost(Clock& clock, QCoro::Task<> step, Duration limit) {
    auto race = std::make_shared<Race>();
    race->bound = clock.createTimer();
    QObject::connect(race->bound.get(), &ClockTimer::timeout, race.get(),
                     [r = race.get()] { r->settle(WaitOutcome{}); });
    race->bound->start(limit);
    // A step that has already ended settles here, before the first suspension.
    watch(std::move(step), race);
    if (!race->outcome)
        co_await nextSignal(race.get(), &Race::settled);
    co_return *race->outcome;
}

} // namespace orv

#include "wait_at_most.moc"
