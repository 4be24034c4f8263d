#pragma once

#include "core/state_holder.h"
#include "services/cloud/ota_update_controller.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orv {

// The cloud side the update page works with: the release check, the download and the reset.
// `changed` fires with every new cloud state.
class CloudUpdates : public StateHolderBase {
public:
    using StateHolderBase::StateHolderBase;

    virtual const CloudOtaState& cloudState() const = 0;
    virtual QCoro::Task<> check(QString deviceId, QString runningVersion, bool force) = 0;
    virtual QCoro::Task<> downloadAndPrepare() = 0;
    virtual void reset() = 0;
};

// The program's: the process's cloud update controller.
class ControllerCloudUpdates final : public CloudUpdates {
public:
    explicit ControllerCloudUpdates(OtaUpdateController& controller, QObject* parent = nullptr)
        : CloudUpdates(parent), controller_(controller) {
        connect(&controller_, &StateHolderBase::changed, this, &StateHolderBase::changed);
    }

    const CloudOtaState& cloudState() const override { return controller_.state(); }
    QCoro::Task<> check(QString deviceId, QString runningVersion, bool force) override {
        return controller_.check(std::move(deviceId), std::move(runningVersion), force);
    }
    QCoro::Task<> downloadAndPrepare() override { return controller_.downloadAndPrepare(); }
    void reset() override { controller_.reset(); }

private:
    OtaUpdateController& controller_;
};

} // namespace orv
