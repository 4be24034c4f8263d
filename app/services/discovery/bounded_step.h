#pragma once

#include "core/clock.h"

#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// A step that may never end (a broken socket, a stuck platform call), given a limit: it
// settles when the step ends or when the limit passes, whichever comes first. A step that ends
// later is left to finish on its own.
class BoundedStep : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<BoundedStep> start(Clock& clock, QCoro::Task<> step, Duration limit);

    // True when the step ended without failure within the limit.
    QCoro::Task<bool> result();

signals:
    void settled();

private:
    BoundedStep() = default;
    void settle(bool ok);

    std::unique_ptr<ClockTimer> timer_;
    std::optional<bool> outcome_;
};

} // namespace orv
