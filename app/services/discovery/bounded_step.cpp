/*
 * Races a step against a timer. The watcher and the timer both call settle, and only the first
 * call records an outcome, stops the timer and emits settled. The watcher holds just a weak
 * pointer, so a step that outlives its BoundedStep ends without touching it.
 */
#include "bounded_step.h"

#include <qcoro/qcorosignal.h>

namespace orv {

namespace {

QCoro::Task<> watch(QCoro::Task<> step, std::weak_ptr<BoundedStep> bound,
                    void (*settle)(BoundedStep&, bool)) {
    bool ok = true;
    try {
        co_await step;
    } catch (...) {
        ok = false;
    }
    if (const auto alive = bound.lock())
        settle(*alive, ok);
}

} // namespace

std::shared_ptr<BoundedStep> BoundedStep::start(Clock& clock, QCoro::Task<> step, Duration limit) {
    std::shared_ptr<BoundedStep> bound(new BoundedStep);
    // Started at once; when the step has already ended this settles before it returns.
    watch(std::move(step), bound, [](BoundedStep& b, bool ok) { b.settle(ok); });
    if (!bound->outcome_) {
        bound->timer_ = clock.createTimer();
        connect(bound->timer_.get(), &ClockTimer::timeout, bound.get(),
                [b = bound.get()] { b->settle(false); });
        bound->timer_->start(limit);
    }
    return bound;
}

// Returns at once when already settled; otherwise it resumes on the settled signal, so awaiting
// late never hangs.
QCoro::Task<bool> BoundedStep::result() {
    if (!outcome_)
        co_await qCoro(this, &BoundedStep::settled);
    co_return outcome_.value_or(false);
}

void BoundedStep::settle(bool ok) {
    if (outcome_)
        return;
    outcome_ = ok;
    if (timer_)
        timer_->stop();
    emit settled();
}

} // namespace orv
