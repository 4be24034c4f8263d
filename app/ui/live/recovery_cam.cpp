/*
 * Passes each RecoveryCam call straight to the CamNotifier it was made with, adding no state or
 * checks. The loss handler lives in the notifier's commLossHandler field, so setting it here
 * replaces the handler the notifier held.
 */
#include "recovery_cam.h"

#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"

namespace orv {

const CamState& NotifierRecoveryCam::camState() const {
    return cam_.state();
}

void NotifierRecoveryCam::stopSolarEventsForRecovery() {
    cam_.stopSolarEventsForRecovery();
}

void NotifierRecoveryCam::setRecoveryWaiting(bool waiting) {
    cam_.setRecoveryWaiting(waiting);
}

QCoro::Task<> NotifierRecoveryCam::reconnectAfterRecovery(CamEndpoint endpoint) {
    // Returns the notifier's task itself, so a caller's co_await waits on the notifier's
    // reconnect.
    return cam_.reconnectAfterRecovery(std::move(endpoint));
}

QCoro::Task<> NotifierRecoveryCam::resumeAfterRecovery() {
    return cam_.resumeAfterRecovery();
}

bool NotifierRecoveryCam::anotherCameraAt(const CamEndpoint& at, const CamStatus& status) {
    return cam_.anotherCameraAt(at, status);
}

const RecoveryCam::LossHandler& NotifierRecoveryCam::commLossHandler() const {
    return cam_.commLossHandler;
}

void NotifierRecoveryCam::setCommLossHandler(LossHandler handler) {
    cam_.commLossHandler = std::move(handler);
}

} // namespace orv
