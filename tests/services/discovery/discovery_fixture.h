#pragma once

#include "cam_sim.h"
#include "services/discovery/cam_discovery.h"
#include "sim_dns_sd.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>
#include <memory>
#include <vector>

namespace orv::test {

// Addresses as a test wants the PC to have them; nothing here touches a real interface.
class FixedLister final : public NetworkLister {
public:
    std::optional<QList<QStringList>> listing = QList<QStringList>{};
    std::optional<QString> wifi;

    std::optional<QList<QStringList>> ipv4Addresses() override { return listing; }
    std::optional<QString> wifiIpv4Address() override { return wifi; }
    QList<QNetworkInterface> multicastInterfaces() override { return {}; }
};

inline quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Simulated cameras sharing one port on several 127.0.0.x (or other 127.x.y) addresses, as a
// sweep sees them. Other tests may hold port 80 of those addresses, so a high port of our own
// keeps them apart.
struct SweepCameras {
    quint16 port = 0;
    std::vector<std::unique_ptr<sim::CamSim>> cameras;

    bool start(const QStringList& addresses) {
        for (int tries = 0; tries < 50; ++tries) {
            cameras.clear();
            port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 60000));
            bool ok = true;
            for (const QString& address : addresses) {
                auto camera = std::make_unique<sim::CamSim>();
                if (!camera->start(QHostAddress(address), port)) {
                    ok = false;
                    break;
                }
                camera->status()["device_id"] =
                    QStringLiteral("SWEEP-%1-%2").arg(port).arg(address).toStdString();
                cameras.push_back(std::move(camera));
            }
            if (ok)
                return true;
        }
        return false;
    }

    QString idOf(const QString& address) const {
        return QStringLiteral("SWEEP-%1-%2").arg(port).arg(address);
    }
    // The endpoints that are ours, in the order found.
    QStringList ours(const QList<CamEndpoint>& found) const {
        QStringList out;
        for (const CamEndpoint& endpoint : found)
            if (endpoint.deviceId &&
                endpoint.deviceId->startsWith(QStringLiteral("SWEEP-%1-").arg(port)))
                out.append(endpoint.ip);
        return out;
    }
};

} // namespace orv::test
