#pragma once

#include "services/cam/cam_state.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orv {

class CamNotifier;

// What the loss recovery needs of the current-camera holder; tests put a fake in its place.
class RecoveryCam {
public:
    using LossHandler = std::function<void(const QString& reason)>;

    virtual ~RecoveryCam() = default;

    virtual const CamState& camState() const = 0;
    virtual void stopSolarEventsForRecovery() = 0;
    // Connection state waitingRecovery (true) or connected (false).
    virtual void setRecoveryWaiting(bool waiting) = 0;
    // Selects the camera found again and runs the whole connect-time set-up.
    virtual QCoro::Task<> reconnectAfterRecovery(CamEndpoint endpoint) = 0;
    // The camera never stopped answering: connected again without the connect-time set-up.
    virtual QCoro::Task<> resumeAfterRecovery() = 0;
    // A status read at the lost camera's address that another camera reported: the holder
    // selects that camera there when the MACs tell them apart, and says whether it did.
    virtual bool anotherCameraAt(const CamEndpoint& at, const CamStatus& status) = 0;
    virtual const LossHandler& commLossHandler() const = 0;
    virtual void setCommLossHandler(LossHandler handler) = 0;
};

// The application's holder behind that seam.
class NotifierRecoveryCam final : public RecoveryCam {
public:
    explicit NotifierRecoveryCam(CamNotifier& cam) : cam_(cam) {}

    const CamState& camState() const override;
    void stopSolarEventsForRecovery() override;
    void setRecoveryWaiting(bool waiting) override;
    QCoro::Task<> reconnectAfterRecovery(CamEndpoint endpoint) override;
    QCoro::Task<> resumeAfterRecovery() override;
    bool anotherCameraAt(const CamEndpoint& at, const CamStatus& status) override;
    const LossHandler& commLossHandler() const override;
    void setCommLossHandler(LossHandler handler) override;

private:
    CamNotifier& cam_;
};

} // namespace orv
