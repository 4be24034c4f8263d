#pragma once

#include <QDateTime>
#include <optional>

namespace orv {

// Where a loss recovery stands: none, the five short attempts, one search every ten minutes,
// or the camera found and being reconnected.
enum class RecoveryPhase { normal, shortRetry, recoveryPolling, recovered };

// Fields of RecoveryState::copyWith: a field left unset keeps its value; clearNextCheckAt
// empties nextCheckAt even when a value is given.
struct RecoveryStateChanges {
    std::optional<RecoveryPhase> phase = std::nullopt;
    std::optional<int> attempt = std::nullopt;
    std::optional<QDateTime> nextCheckAt = std::nullopt;
    bool clearNextCheckAt = false;
    std::optional<bool> checking = std::nullopt;
};

// What the recovery overlay shows.
struct RecoveryState {
    RecoveryPhase phase = RecoveryPhase::normal;
    // Short cycles started in this recovery, shown against the five short attempts.
    int attempt = 0;
    // When the next cycle is due (local time); empty while none is scheduled.
    std::optional<QDateTime> nextCheckAt;
    // A cycle has started and has not yet scheduled the next one.
    bool checking = false;

    RecoveryState copyWith(const RecoveryStateChanges& changes) const;
};

} // namespace orv
