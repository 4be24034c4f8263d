/*
 * Adapts CamNotifier to the CamLink interface: each action is forwarded to the notifier, and the
 * notifier's published state is this link's only state. The last selected MAC comes from the app
 * preferences' state, not from a store.
 */
#include "notifier_cam_link.h"

#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/prefs/app_prefs_notifier.h"

namespace orv {

NotifierCamLink::NotifierCamLink(CamNotifier& cam, AppPrefsNotifier& appPrefs, QObject* parent)
    : CamLink(cam.state(), parent), cam_(cam), appPrefs_(appPrefs) {
    // The state is seeded in the constructor and copied on each change, so the two never differ;
    // the connection ends when either object is destroyed.
    connect(&cam_, &StateHolderBase::changed, this, [this] { setState(cam_.state()); });
}

QCoro::Task<> NotifierCamLink::connectUsb() {
    return cam_.connectUsb();
}

QCoro::Task<QList<CamEndpoint>> NotifierCamLink::discoverWirelessAll() {
    return cam_.discoverWirelessAll();
}

void NotifierCamLink::selectEndpoint(const CamEndpoint& endpoint) {
    cam_.selectEndpoint(endpoint);
}

void NotifierCamLink::setManualEndpoint(const QString& ip) {
    cam_.setManualEndpoint(ip);
}

void NotifierCamLink::disconnect() {
    cam_.disconnect();
}

QCoro::Task<> NotifierCamLink::refreshStatus() {
    return cam_.refreshStatus();
}

QCoro::Task<> NotifierCamLink::resyncClockAfterRecovery() {
    return cam_.resyncClockAfterRecovery();
}

std::optional<QString> NotifierCamLink::lastSelectedMac() const {
    const std::optional<QString>& mac = appPrefs_.state().lastSelectedMac;
    // An empty stored text counts as none.
    return mac && !mac->isEmpty() ? mac : std::nullopt;
}

} // namespace orv
