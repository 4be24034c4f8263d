#pragma once

#include "core/state_holder.h"
#include "services/cam/cam_state.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// The home's way to the current camera: its connect actions and the state it rebuilds from. The
// screens never change camera state but through these operations; a camera counts as selected
// exactly while the state's `endpoint` is present.
class CamLink : public StateHolder<CamState> {
public:
    using StateHolder::StateHolder;

    // Probes the USB-C link; selects the camera found there, else sets `error`. Never fails.
    virtual QCoro::Task<> connectUsb() = 0;
    // Runs the wireless discovery; the list may be empty (then `error`), never fails.
    virtual QCoro::Task<QList<CamEndpoint>> discoverWirelessAll() = 0;
    virtual void selectEndpoint(const CamEndpoint& endpoint) = 0;
    // Selects the typed address as it stands, without a probe.
    virtual void setManualEndpoint(const QString& ip) = 0;
    virtual void disconnect() = 0;
    // Reads the status again, starting a clock sync when the camera's clock is unset or stale;
    // never fails.
    virtual QCoro::Task<> refreshStatus() = 0;
    // Waits for a restarting camera to answer, then sets its clock; never fails.
    virtual QCoro::Task<> resyncClockAfterRecovery() = 0;
    // The MAC of the camera selected last, as stored.
    virtual std::optional<QString> lastSelectedMac() const = 0;
};

} // namespace orv
