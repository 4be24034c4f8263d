#pragma once

#include <QList>
#include <QNetworkInterface>
#include <QStringList>
#include <memory>
#include <optional>

namespace orv {

// The PC's own addresses as discovery needs them; tests and lab runs put fixed ones in place.
class NetworkLister {
public:
    virtual ~NetworkLister() = default;

    // Per interface, in the platform's order, its IPv4 addresses without loopback and
    // link-local ones; nullopt when the interfaces cannot be listed.
    virtual std::optional<QList<QStringList>> ipv4Addresses() = 0;
    // The IPv4 address of the Wi-Fi interface, if there is one.
    virtual std::optional<QString> wifiIpv4Address() = 0;
    // Interfaces that are up and can send IPv4 multicast.
    virtual QList<QNetworkInterface> multicastInterfaces() = 0;
};

std::shared_ptr<NetworkLister> systemNetworkLister();
// Loopback only: the sweep sees 127.0.0.0/24 and nothing is multicast.
std::shared_ptr<NetworkLister> labNetworkLister();

} // namespace orv
