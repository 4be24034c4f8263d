#pragma once

#include "core/clock.h"
#include "dns_message.h"
#include "network_lister.h"

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QUdpSocket;

namespace orv {

// A service instance as the browser knows it. `host` and `txt` are filled once it is resolved.
struct DnsSdService {
    QString name;    // the instance's full name, "Cam._orvcamqx._tcp.local"
    QByteArray wire; // the same in wire form
    std::optional<QString> host;
    quint16 port = 0;
    QMap<QString, QString> txt; // keys lower-cased, the first occurrence of a key wins
};

struct DnsSdOptions {
    // "address:port": the multicast group, or a unicast responder in lab runs and tests.
    QString destination = QStringLiteral("224.0.0.251:5353");
    // The port multicast answers arrive on, shared with any other responder or browser.
    quint16 sharedPort = 5353;
    std::shared_ptr<NetworkLister> lister;
    // How long a resolution waits for the host's address before it reports the SRV target.
    Duration addressWait = std::chrono::seconds(1);
};

// A DNS-SD browser for one service type: a multicast DNS querier of our own. Queries go to the
// destination (on every IPv4 multicast-capable interface when it is a group) from a socket of
// its own, so responders may answer by unicast; answers by multicast arrive on the shared port.
// A responder may send everything in one answer or the PTR record only; the browser asks for
// the SRV, TXT and A records that it still lacks.
class DnsSdBrowser : public QObject {
    Q_OBJECT
public:
    DnsSdBrowser(Clock& clock, QString serviceType, DnsSdOptions options,
                 QObject* parent = nullptr);
    ~DnsSdBrowser() override;

    // Opens the sockets; fails when the browser cannot receive answers.
    virtual QCoro::Task<> ready();
    // Sends the browse query; fails when it could not be sent anywhere.
    virtual QCoro::Task<> start();
    virtual QCoro::Task<> stop();
    // Asks for what `service` still lacks; serviceResolved follows once per service.
    virtual void resolve(const DnsSdService& service);

signals:
    void serviceFound(const DnsSdService& service);
    void serviceResolved(const DnsSdService& service);

private:
    struct Instance {
        DnsSdService service;
        bool hasSrv = false;
        bool hasTxt = false;
        QByteArray target;
        bool resolveAsked = false;
        bool queried = false;
        bool addressQueried = false;
        bool resolved = false;
        std::unique_ptr<ClockTimer> addressTimer;
    };

    void readPending(QUdpSocket* socket);
    void handle(const QByteArray& datagram);
    void advance(Instance& instance);
    void finish(Instance& instance, const QString& host);
    int send(const QByteArray& message);

    Clock& clock_;
    QByteArray type_;
    DnsSdOptions options_;
    QHostAddress destination_;
    quint16 destinationPort_ = 0;
    QUdpSocket* own_ = nullptr;
    QUdpSocket* shared_ = nullptr;
    bool running_ = false;
    QHash<QByteArray, std::shared_ptr<Instance>> instances_;
    QHash<QByteArray, quint32> addresses_;
};

} // namespace orv
