/*
 * Keeps the home's current camera on the camera client: each action copies state(), changes it and
 * publishes the copy through setState. connectUsb and discoverWirelessAll first publish connecting
 * and then await a status probe or the camera finder. They then publish connected, error or
 * offline. Every path to connected goes through selectEndpoint, which also stores a non-empty MAC
 * in the preferences.
 */
#include "direct_cam_link.h"

#include "core/log.h"
#include "core/prefs_store.h"
#include "services/cam_http_client.h"

#include <QPointer>

namespace orv {

DirectCamLink::DirectCamLink(Clock& clock, PrefsStore& prefs, QString usbHost, CameraFinder* finder,
                             QObject* parent)
    : CamLink(CamLinkView{}, parent), clock_(clock), prefs_(prefs), usbHost_(std::move(usbHost)),
      finder_(finder) {}

QCoro::Task<std::optional<CamEndpoint>> DirectCamLink::probeUsb() {
    // The probe starts with RTSP port 554 and no MAC or device id; the status read fills these in.
    const CamEndpoint probe{usbHost_, 554, std::nullopt, std::nullopt, DiscoveryMethod::usbDirect};
    CamHttpClient client(clock_, probe);
    client.setTimeouts(usbProbeTimeout, usbProbeTimeout, usbProbeTimeout);
    try {
        const CamStatus status = co_await client.getStatus();
        CamEndpoint found = probe;
        // A status port of 0 or less keeps 554; the MAC is always taken from the status, the
        // device id only when it is not empty.
        if (status.rtspPort > 0)
            found.rtspPort = static_cast<int>(status.rtspPort);
        found.mac = status.macAddress;
        if (!status.deviceId.isEmpty())
            found.deviceId = status.deviceId;
        co_return found;
    } catch (const std::exception& error) {
        // Any exception from the status read counts as no camera: it is logged and nullopt is
        // returned.
        debugLog(QStringLiteral("[CamLink] USB-C probe found nothing: ") +
                 QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<> DirectCamLink::connectUsb() {
    // The link may be destroyed while the probe is awaited; past that point, state() and publish
    // would touch a dead object.
    QPointer<DirectCamLink> self(this);
    CamLinkView connecting = state();
    connecting.connectionState = CamLinkState::connecting;
    publish(connecting);
    const std::optional<CamEndpoint> found = co_await probeUsb();
    if (!self)
        co_return;
    if (found) {
        // Success goes through selectEndpoint, so the MAC is stored as it is for any other choice.
        selectEndpoint(*found);
        co_return;
    }
    // Copied again rather than reusing connecting, so anything published during the probe is kept.
    CamLinkView failed = state();
    failed.connectionState = CamLinkState::error;
    publish(failed);
}

QCoro::Task<QList<CamEndpoint>> DirectCamLink::discoverWirelessAll() {
    QPointer<DirectCamLink> self(this);
    CamLinkView connecting = state();
    connecting.connectionState = CamLinkState::connecting;
    publish(connecting);
    QList<CamEndpoint> found;
    if (finder_ != nullptr) {
        const std::optional<QString> hint = prefs_.getString(QStringLiteral("subnet_override"));
        found = co_await finder_->discoverWirelessAll(hint);
    }
    // A destroyed link still returns the list but publishes nothing.
    if (!self)
        co_return found;
    CamLinkView next = state();
    next.discovered = found;
    // Without a finder, the list stays empty, so this publishes error; a non-empty list is offline
    // until one entry is selected.
    next.connectionState = found.isEmpty() ? CamLinkState::error : CamLinkState::offline;
    publish(next);
    co_return found;
}

void DirectCamLink::selectEndpoint(const CamEndpoint& endpoint) {
    CamLinkView next = state();
    next.endpoint = endpoint;
    next.connectionState = CamLinkState::connected;
    if (endpoint.mac && !endpoint.mac->isEmpty()) {
        // A write that throws is only logged; the endpoint is still published as connected.
        try {
            prefs_.setString(QStringLiteral("last_selected_mac"), *endpoint.mac);
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("[CamLink] last MAC not stored: ") +
                     QString::fromUtf8(error.what()));
        }
    }
    publish(next);
}

void DirectCamLink::setManualEndpoint(const QString& ip) {
    selectEndpoint(CamEndpoint{ip, 554, std::nullopt, std::nullopt, DiscoveryMethod::manual});
}

void DirectCamLink::disconnect() {
    // A default-constructed view replaces the whole state, the endpoint and the discovered list
    // included.
    publish(CamLinkView{});
}

std::optional<QString> DirectCamLink::lastSelectedMac() const {
    try {
        std::optional<QString> mac = prefs_.getString(QStringLiteral("last_selected_mac"));
        // An empty stored value and a read that throws both count as no MAC.
        if (mac && mac->isEmpty())
            return std::nullopt;
        return mac;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace orv
