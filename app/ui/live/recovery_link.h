#pragma once

#include <memory>

namespace orv {

class MjpegLpSource;

// What the preview controller needs of the loss recovery: which source to watch, and whether a
// recovery is running.
class RecoveryLink {
public:
    virtual ~RecoveryLink() = default;

    // Ends a running recovery; nothing when none runs.
    virtual void stopByUser() = 0;
    virtual void attachLiveSource(std::shared_ptr<MjpegLpSource> source) = 0;
    virtual void detachLiveSource() = 0;
    // Runs a recovery cycle at once.
    virtual void checkNow() = 0;
    // True while no recovery runs (the phase is normal).
    virtual bool phaseIsNormal() const = 0;
};

} // namespace orv
