/*
 * Builds the preview widgets for one selection, all over the same ConnectedScope, which the
 * constructor makes once. Each build call returns a new widget over that scope's preview
 * controller and display mode.
 */
#include "live_connected_parts.h"

#include "services/discovery/camera_finder.h"
#include "ui/live/connected_scope.h"
#include "widgets/preview/fullscreen_live_view.h"
#include "widgets/preview/preview_panel.h"
#include "widgets/snapshot/preview_mode_toggle.h"

namespace orv {

LiveConnectedParts::LiveConnectedParts(Clock& clock, LiveParts live)
    : clock_(clock), live_(std::move(live)),
      scope_(std::make_unique<ConnectedScope>(clock_, *live_.cam, *live_.appPrefs, *live_.wakeLock,
                                              live_.recoveryDiscovery())) {}

LiveConnectedParts::~LiveConnectedParts() = default;

PreviewDisplayModeNotifier& LiveConnectedParts::displayMode() {
    return scope_->displayMode();
}

QWidget* LiveConnectedParts::buildPreviewPanel(QWidget* parent) {
    return new PreviewPanel(clock_, *live_.cam, scope_->previewController(),
                            scope_->recoveryController(), scope_->displayMode(), parent);
}

QWidget* LiveConnectedParts::buildModeToggle(QWidget* parent) {
    return new PreviewModeToggle(scope_->previewController(), *live_.cam, *live_.snapshots, parent);
}

QWidget* LiveConnectedParts::buildFullscreenView(QWidget* parent) {
    return new FullscreenLiveView(clock_, *live_.cam, scope_->previewController(),
                                  scope_->displayMode(), parent);
}

} // namespace orv
