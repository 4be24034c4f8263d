/*
 * Two `NetworkLister` implementations: one reads the host's interfaces through QNetworkInterface,
 * the other returns fixed loopback values for lab runs. The system lister counts an interface only
 * when it is both up and running. It keeps IPv4 addresses that are neither loopback nor
 * link-local, and leaves loopback interfaces out of every list. Each factory call returns a new
 * instance.
 */
#include "network_lister.h"

namespace orv {

namespace {

bool usable(const QNetworkInterface& interface) {
    const auto flags = interface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
}

QStringList ipv4Of(const QNetworkInterface& interface) {
    QStringList out;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() && !ip.isLinkLocal())
            out.append(ip.toString());
    }
    return out;
}

class SystemNetworkLister final : public NetworkLister {
public:
    std::optional<QList<QStringList>> ipv4Addresses() override {
        const auto interfaces = QNetworkInterface::allInterfaces();
        // Every working system has at least its loopback interface: none at all means the
        // listing itself failed.
        if (interfaces.isEmpty())
            return std::nullopt;
        // An interface with no qualifying address still adds an empty list.
        QList<QStringList> out;
        for (const QNetworkInterface& interface : interfaces)
            if (usable(interface) && !interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                out.append(ipv4Of(interface));
        return out;
    }

    // Returns the first qualifying address of the first Wi-Fi interface that has one; other
    // interface types are never considered.
    std::optional<QString> wifiIpv4Address() override {
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
            if (interface.type() == QNetworkInterface::Wifi && usable(interface))
                if (const QStringList addresses = ipv4Of(interface); !addresses.isEmpty())
                    return addresses.first();
        return std::nullopt;
    }

    // Also requires an IPv4 address, so every interface returned can carry the IPv4 queries sent
    // on it.
    QList<QNetworkInterface> multicastInterfaces() override {
        QList<QNetworkInterface> out;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
            if (usable(interface) && interface.flags().testFlag(QNetworkInterface::CanMulticast) &&
                !interface.flags().testFlag(QNetworkInterface::IsLoopBack) &&
                !ipv4Of(interface).isEmpty())
                out.append(interface);
        return out;
    }
};

class LabNetworkLister final : public NetworkLister {
public:
    std::optional<QList<QStringList>> ipv4Addresses() override {
        return QList<QStringList>{{QStringLiteral("127.0.0.1")}};
    }
    std::optional<QString> wifiIpv4Address() override { return QStringLiteral("127.0.0.1"); }
    // With no interfaces, a multicast destination sends nothing, so the browser's `start` fails;
    // lab runs need a unicast destination.
    QList<QNetworkInterface> multicastInterfaces() override { return {}; }
};

} // namespace

std::shared_ptr<NetworkLister> systemNetworkLister() {
    return std::make_shared<SystemNetworkLister>();
}

std::shared_ptr<NetworkLister> labNetworkLister() {
    return std::make_shared<LabNetworkLister>();
}

} // namespace orv
