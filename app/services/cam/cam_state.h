#pragma once

#include "models/cam_endpoint.h"
#include "models/cam_status.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace orv {

// How the last connect operation ended; screens test the values by their position.
enum class CamConnectionState {
    offline = 0,
    connecting = 1,
    connected = 2,
    error = 3,
    waitingRecovery = 4
};

// Fields of CamState::copyWith: a field left unset keeps its value, so only a fresh state clears.
struct CamStateChanges {
    std::optional<CamConnectionState> connectionState = std::nullopt;
    std::optional<CamEndpoint> endpoint = std::nullopt;
    std::optional<CamStatus> status = std::nullopt;
    std::optional<QByteArray> snapshotBytes = std::nullopt;
    std::optional<QString> snapshotPath = std::nullopt;
    std::optional<QList<CamEndpoint>> discovered = std::nullopt;
};

// The current camera as the whole application sees it. No value equality: every replacement
// notifies the watchers.
struct CamState {
    CamConnectionState connectionState = CamConnectionState::offline;
    std::optional<CamEndpoint> endpoint;
    std::optional<CamStatus> status;
    std::optional<QByteArray> snapshotBytes;
    std::optional<QString> snapshotPath;
    QList<CamEndpoint> discovered;

    CamState copyWith(const CamStateChanges& changes) const;
};

} // namespace orv
