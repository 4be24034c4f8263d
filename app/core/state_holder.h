#pragma once

#include <QObject>
#include <type_traits>
#include <utility>

namespace orv {

namespace detail {
// The record a state's copyWith takes.
template <typename CopyWith> struct ChangesOf;
template <typename S, typename Changes> struct ChangesOf<S (S::*)(const Changes&) const> {
    using type = Changes;
};
} // namespace detail

// The non-template part, so that moc sees the signal.
class StateHolderBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted on every setState, also when the new value equals the old one: watchers rebuild.
    void changed();
};

// Owns one immutable value; a holder changes it by replacing the whole value.
template <typename S> class StateHolder : public StateHolderBase {
public:
    explicit StateHolder(S initial = S{}, QObject* parent = nullptr)
        : StateHolderBase(parent), state_(std::move(initial)) {}

    const S& state() const { return state_; }

protected:
    void setState(S next) {
        state_ = std::move(next);
        emit changed();
    }

    // The one way a holder changes its state: `change` edits a copy of it (a callable taking
    // S&), which then becomes the state.
    template <typename Change>
    requires std::is_invocable_v<Change&, S&>
    void update(Change&& change) {
        S next = state_;
        change(next);
        setState(std::move(next));
    }
    // The same with the fields set that a state's copyWith takes.
    template <typename T = S>
    void update(const typename detail::ChangesOf<decltype(&T::copyWith)>::type& changes) {
        setState(state_.copyWith(changes));
    }

private:
    S state_;
};

} // namespace orv
