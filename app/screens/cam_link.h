#pragma once

#include "core/state_holder.h"
#include "models/cam_endpoint.h"
#include "models/cam_status.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// How far the last connect came; screens test the values by position.
enum class CamLinkState {
    offline = 0,
    connecting = 1,
    connected = 2,
    error = 3,
    waitingRecovery = 4
};

// What the home shows of the current camera: a camera counts as selected exactly while
// `endpoint` is present.
struct CamLinkView {
    CamLinkState connectionState = CamLinkState::offline;
    std::optional<CamEndpoint> endpoint;
    std::optional<CamStatus> status;
    QList<CamEndpoint> discovered;
};

// The home's way to the current camera: its connect actions and the state it rebuilds from. The
// screens never change camera state but through these operations.
class CamLink : public StateHolder<CamLinkView> {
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
    // The MAC of the camera selected last, as stored.
    virtual std::optional<QString> lastSelectedMac() const = 0;
};

} // namespace orv
