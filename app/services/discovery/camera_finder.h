#pragma once

#include "models/cam_endpoint.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// What the current-camera holder and the loss recovery need of discovery; tests put a fake in
// its place. Neither call ever fails: nothing found is an absent endpoint or an empty list.
class CameraFinder {
public:
    virtual ~CameraFinder() = default;

    // The camera on the USB-C link, if one answers there.
    virtual QCoro::Task<std::optional<CamEndpoint>> _tryUsbDirect() = 0;
    // DNS-SD first; the subnet sweep (steered by the hint) only when the browse finds nothing.
    virtual QCoro::Task<QList<CamEndpoint>>
    discoverWirelessAll(std::optional<QString> subnetHint) = 0;
};

} // namespace orv
