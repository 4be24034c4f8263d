#pragma once

#include "core/state_holder.h"
#include "preview_state.h"

namespace orv {

// The display mode the panel, the full-screen view and the home screen share; starts standard.
class PreviewDisplayModeNotifier : public StateHolder<PreviewDisplayMode> {
public:
    explicit PreviewDisplayModeNotifier(QObject* parent = nullptr)
        : StateHolder(PreviewDisplayMode::standard, parent) {}

    void set(PreviewDisplayMode mode) { setState(mode); }
};

} // namespace orv
