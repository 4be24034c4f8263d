#pragma once

#include "connected_parts.h"
#include "core/clock.h"
#include "live_parts.h"

#include <memory>

namespace orv {

class ConnectedScope;

// The program's parts of one selection: the connected scope (preview controller, loss recovery,
// display mode) and the views on it, the preview panel, the snapshot/live toggle and the full
// screen.
class LiveConnectedParts final : public ConnectedParts {
public:
    LiveConnectedParts(Clock& clock, LiveParts live);
    ~LiveConnectedParts() override;

    ConnectedScope& scope() const { return *scope_; }

    PreviewDisplayModeNotifier& displayMode() override;
    QWidget* buildPreviewPanel(QWidget* parent) override;
    QWidget* buildModeToggle(QWidget* parent) override;
    QWidget* buildFullscreenView(QWidget* parent) override;

private:
    Clock& clock_;
    LiveParts live_;
    std::unique_ptr<ConnectedScope> scope_;
};

} // namespace orv
