#pragma once

#include "camera_finder.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/lab_settings.h"
#include "dns_sd_browser.h"
#include "network_lister.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <variant>

namespace orv {

// Every outside address discovery talks to, and the platform facilities it reads.
struct DiscoverySeams {
    using BrowserFactory = std::function<std::unique_ptr<DnsSdBrowser>(const QString& type)>;

    QString usbHost = QStringLiteral("192.168.7.1");
    QString mdnsTarget = QStringLiteral("224.0.0.251:5353");
    quint16 mdnsSharedPort = 5353;
    std::shared_ptr<NetworkLister> lister;
    // The sweep's HTTP port where tests share loopback; unset, the camera port.
    std::optional<quint16> sweepPort;
    // Empty: our own browser on the destination above.
    BrowserFactory browserFactory;

    static DiscoverySeams from(const LabSettings& settings);
};

// Finds cameras: the probe of the USB-C link, and the wireless discovery (DNS-SD first, the
// sweep of the local /24 networks only when the browse finds nothing). Never fails: whatever
// goes wrong inside ends as nothing found.
class CamDiscovery final : public CameraFinder {
public:
    explicit CamDiscovery(Clock& clock);
    CamDiscovery(Clock& clock, DiscoverySeams seams);
    ~CamDiscovery() override;
    CamDiscovery(const CamDiscovery&) = delete;
    CamDiscovery& operator=(const CamDiscovery&) = delete;

    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll(std::optional<QString> subnetHint) override;
    QCoro::Task<std::optional<CamEndpoint>> _tryUsbDirect() override;

    QCoro::Task<QList<CamEndpoint>> _tryMdnsAll();
    QCoro::Task<QList<CamEndpoint>> _pingSweepAll(std::optional<QString> subnetHint);
    QStringList _collectCandidateSubnets(const std::optional<QString>& subnetHint) const;
    // Fails with a FormatError for a key of the wrong type; nullopt for a body that is not an
    // object.
    std::optional<CamEndpoint> _endpointFromStatus(const QString& ip,
                                                   const std::variant<Json, QString>& body,
                                                   DiscoveryMethod method) const;

private:
    QCoro::Task<std::optional<CamEndpoint>> _probe(QString address);
    std::unique_ptr<DnsSdBrowser> _createBrowser() const;

    Clock& clock_;
    DiscoverySeams seams_;
    std::unique_ptr<HttpClient> http_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orv
