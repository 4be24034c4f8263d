#pragma once

#include "core/clock.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// How a wait with a bound ended.
struct WaitOutcome {
    // The step ended before the bound ran out.
    bool inTime = false;
    // What the step failed with, when it ended in a failure within the bound.
    std::optional<QString> error;

    bool succeeded() const { return inTime && !error; }
};

// Waits for a step that may never end (a broken socket, a stuck platform call, a silent cloud) at
// most `limit` on `clock`. The step is already running; one that ends after the bound is left to
// finish on its own and its outcome is dropped.
QCoro::Task<WaitOutcome> waitAtMost(Clock& clock, QCoro::Task<> step, Duration limit);

} // namespace orv
