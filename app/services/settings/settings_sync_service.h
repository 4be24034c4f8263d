#pragma once

#include "core/clock.h"
#include "models/cam_endpoint.h"
#include "models/device_config.h"

#include <qcoro/qcorotask.h>

namespace orv {

// Reads a camera's configuration back, so that the settings show what the camera really holds.
// Made for one read and then dropped.
class SettingsSyncService {
public:
    static constexpr int attempts = 3;
    static constexpr Duration usbTimeout{3000};
    static constexpr Duration otherTimeout{5000};

    SettingsSyncService(Clock& clock, CamEndpoint endpoint)
        : clock_(clock), endpoint_(std::move(endpoint)) {}

    // GET "/config", tried three times (waits 0, 1 s, 3 s); fails with the last attempt's failure.
    // Runs on copies, so the service may be dropped while a read is under way.
    QCoro::Task<DeviceConfig> load() const;

    // The send and receive time-out of each attempt: the USB-C link answers quickly or not at
    // all.
    static Duration timeoutFor(DiscoveryMethod method);

private:
    Clock& clock_;
    CamEndpoint endpoint_;
};

} // namespace orv
