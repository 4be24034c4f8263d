#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace orv {

// Awaits the next emission of a signal without arguments, or the sender's destruction (check a
// QPointer after resuming). QCoro 0.8's signal awaiter resumes through queued calls and touches
// freed memory when the signal fires twice before the coroutine runs; this one disconnects at the
// first emission and resumes right there.
template <typename Sender, typename Signal> class NextSignal {
public:
    NextSignal(Sender* sender, Signal signal) : sender_(sender), signal_(signal) {}

    bool await_ready() const noexcept { return sender_.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        auto state = std::make_shared<State>();
        state->handle = handle;
        auto fire = [state] {
            if (state->done)
                return;
            state->done = true;
            QObject::disconnect(state->emitted);
            QObject::disconnect(state->destroyed);
            state->handle.resume();
        };
        state->emitted =
            QObject::connect(sender_.data(), signal_, sender_.data(), fire, Qt::DirectConnection);
        state->destroyed = QObject::connect(sender_.data(), &QObject::destroyed, fire);
    }

    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> handle;
        QMetaObject::Connection emitted;
        QMetaObject::Connection destroyed;
        bool done = false;
    };

    QPointer<Sender> sender_;
    Signal signal_;
};

template <typename Sender, typename Signal>
NextSignal<Sender, Signal> nextSignal(Sender* sender, Signal signal) {
    return NextSignal<Sender, Signal>(sender, signal);
}

} // namespace orv
