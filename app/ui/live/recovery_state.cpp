/*
 * Builds the overlay's next recovery state by copying the current one and overwriting only what a
 * changes record sets, as the controller's updates require.
 */
#include "recovery_state.h"

namespace orv {

RecoveryState RecoveryState::copyWith(const RecoveryStateChanges& changes) const {
    RecoveryState next = *this;
    if (changes.phase)
        next.phase = *changes.phase;
    if (changes.attempt)
        next.attempt = *changes.attempt;
    if (changes.nextCheckAt)
        next.nextCheckAt = *changes.nextCheckAt;
    if (changes.clearNextCheckAt)
        next.nextCheckAt.reset();
    if (changes.checking)
        next.checking = *changes.checking;
    return next;
}

} // namespace orv
