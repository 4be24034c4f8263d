#pragma once

#include <QObject>

namespace orv {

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

private:
    S state_;
};

} // namespace orv
