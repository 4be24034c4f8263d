/*
 * Owns the recovery controller, the preview controller and the display-mode holder for one
 * selected camera, and links the two controllers to each other through raw pointers. Those
 * pointers are cleared before either controller is destroyed. It watches the camera holder's
 * changed signal and tells the recovery of an external endpoint change only when the key built
 * from address and MAC differs from the stored one.
 */
#include "connected_scope.h"

#include "core/lab_settings.h"
#include "preview_controller.h"
#include "preview_display_mode.h"
#include "recovery_cam.h"
#include "recovery_controller.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/discovery/cam_discovery.h"

namespace orv {

ConnectedScope::ConnectedScope(Clock& clock, CamNotifier& cam, AppPrefsNotifier& appPrefs,
                               WakeLock& wakeLock, std::unique_ptr<CameraFinder> recoveryDiscovery,
                               QObject* parent)
    : QObject(parent), cam_(cam), key_(endpointKey(cam.state())),
      recoveryCam_(std::make_unique<NotifierRecoveryCam>(cam)),
      recovery_(std::make_unique<RecoveryController>(clock, *recoveryCam_, appPrefs,
                                                     std::move(recoveryDiscovery))),
      preview_(std::make_unique<PreviewController>(cam, appPrefs, clock, wakeLock)),
      displayMode_(std::make_unique<PreviewDisplayModeNotifier>()) {
    preview_->setRecovery(recovery_.get());
    recovery_->setPreview(preview_.get());
    connect(&cam_, &StateHolderBase::changed, this, &ConnectedScope::camChanged);
}

ConnectedScope::~ConnectedScope() {
    // Neither may reach the other once one of them is gone.
    preview_->setRecovery(nullptr);
    recovery_->setPreview(nullptr);
    recovery_.reset();
    preview_.reset();
}

std::unique_ptr<CameraFinder> ConnectedScope::discoveryFor(Clock& clock, const LabSettings& lab) {
    return std::make_unique<CamDiscovery>(clock, DiscoverySeams::from(lab));
}

std::optional<QString> ConnectedScope::endpointKey(const CamState& state) {
    if (!state.endpoint)
        return std::nullopt;
    // For example, address A without a MAC gives "A|", so a MAC that appears later at the same
    // address still changes the key.
    return state.endpoint->ip + QLatin1Char('|') + state.endpoint->mac.value_or(QString());
}

void ConnectedScope::camChanged() {
    std::optional<QString> key = endpointKey(cam_.state());
    // Equal keys, including no endpoint before and after, mean nothing the recovery must hear
    // about.
    if (key == key_)
        return;
    key_ = std::move(key);
    recovery_->onExternalEndpointChange();
}

} // namespace orv
