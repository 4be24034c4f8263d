/*
 * Builds the next camera state by copying the current one and overwriting only the fields a change
 * sets, so a change can set a value but never empty an optional field.
 */
#include "cam_state.h"

namespace orv {

CamState CamState::copyWith(const CamStateChanges& changes) const {
    CamState next = *this;
    if (changes.connectionState)
        next.connectionState = *changes.connectionState;
    if (changes.endpoint)
        next.endpoint = changes.endpoint;
    if (changes.status)
        next.status = changes.status;
    if (changes.snapshotBytes)
        next.snapshotBytes = changes.snapshotBytes;
    if (changes.snapshotPath)
        next.snapshotPath = changes.snapshotPath;
    if (changes.discovered)
        next.discovered = *changes.discovered;
    return next;
}

} // namespace orv
