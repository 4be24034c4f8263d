#pragma once

#include "mjpeg_lp_source.h"

#include <QString>
#include <memory>
#include <optional>

namespace orv {

enum class PreviewMode { snapshot, live, loading, error, paused };

// Fields of PreviewState::copyWith: a field left unset keeps its value; clearSource and
// clearError empty theirs even when a value is given.
struct PreviewStateChanges {
    std::optional<PreviewMode> mode = std::nullopt;
    std::optional<bool> liveRequested = std::nullopt;
    std::optional<std::shared_ptr<MjpegLpSource>> source = std::nullopt;
    bool clearSource = false;
    std::optional<QString> error = std::nullopt;
    bool clearError = false;
};

// What the preview of the current camera shows.
struct PreviewState {
    PreviewMode mode = PreviewMode::snapshot;
    // The last choice was live: decides what retry and a change of camera do.
    bool liveRequested = false;
    // Taken from the preference when the controller was made; fixed for its life.
    bool useFhd = false;
    std::shared_ptr<MjpegLpSource> source;
    std::optional<QString> error;

    PreviewState copyWith(const PreviewStateChanges& changes) const;
};

// What the end or the start of the camera's sleep period did to the preview.
enum class SleepTransition { autoPaused, enteredIdle, autoResumed, exitedIdle };

// Where the preview plays: inside the panel or over the whole window.
enum class PreviewDisplayMode { standard, fullscreen };

} // namespace orv
