#pragma once

#include "core/json_fwd.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace orv {

// How a camera was found; the order is fixed.
enum class DiscoveryMethod { usbDirect = 0, mdns = 1, pingSweep = 2, manual = 3 };

QString discoveryMethodName(DiscoveryMethod method);

// The port of every camera's HTTP interface (status, configuration, snapshot, events, live
// stream): 80, as the cameras have it. Set once at start from the lab settings, so that a
// simulated camera can listen where no root rights are needed.
quint16 cameraHttpPort();
void setCameraHttpPort(quint16 port);

// Fields of CamEndpoint::copyWith: a field left unset keeps its value; `mac` or `deviceId` set to
// an empty optional clears it.
struct CamEndpointChanges {
    std::optional<int> rtspPort;
    std::optional<std::optional<QString>> mac;
    std::optional<std::optional<QString>> deviceId;
};

// The address of one camera.
struct CamEndpoint {
    QString ip;
    int rtspPort = 554;
    std::optional<QString> mac;
    std::optional<QString> deviceId;
    DiscoveryMethod method = DiscoveryMethod::manual;

    // "http://" + ip + path on the camera port (left out of the URL when it is 80). Throws
    // InvalidAddressError before anything is sent when `ip` cannot be a URL host.
    QUrl http(const QString& path) const;
    // The live stream for "fhd" or "720p", with the camera port written out.
    QUrl streamLp(const QString& resolution) const;

    CamEndpoint copyWith(const CamEndpointChanges& changes) const;
    Json toJson() const;
    QString toString() const;

    bool operator==(const CamEndpoint&) const = default;
};

size_t qHash(const CamEndpoint& endpoint, size_t seed = 0);

} // namespace orv
