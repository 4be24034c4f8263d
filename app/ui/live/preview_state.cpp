/*
 * Copies this state, applies each field that is set, then the clear flags, so clearSource or
 * clearError wins over a value given in the same change; useFhd is never changed.
 */
#include "preview_state.h"

namespace orv {

PreviewState PreviewState::copyWith(const PreviewStateChanges& changes) const {
    PreviewState next = *this;
    if (changes.mode)
        next.mode = *changes.mode;
    if (changes.liveRequested)
        next.liveRequested = *changes.liveRequested;
    if (changes.source)
        next.source = *changes.source;
    if (changes.clearSource)
        next.source.reset();
    if (changes.error)
        next.error = *changes.error;
    if (changes.clearError)
        next.error.reset();
    return next;
}

} // namespace orv
