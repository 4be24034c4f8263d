#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

class QUdpSocket;

namespace orv::sim {

class CamSim;

// One simulated camera as DNS-SD announces it.
struct SimDnsService {
    QString instance;     // "ORV Cam 0001" (the type and domain are added)
    QString hostName;     // "orvcam-0001.local"
    QHostAddress address; // null: no A record for the host
    quint16 port = 80;
    QList<std::pair<QByteArray, QByteArray>> txt;
    bool resolvable = true; // false: found by the browse, never answers SRV or TXT
};

// The service a camera announces: its loopback address and the TXT keys "rtsp_port",
// "mac_address" and "device_id" from its status.
SimDnsService dnsServiceOf(const CamSim& camera, const QString& instance);

// A DNS-SD responder for "_orvcamqx._tcp.local" serving several simulated cameras. Tests run it
// on a unicast loopback port; the camsim program can also answer on the multicast group.
class SimDnsSd : public QObject {
    Q_OBJECT
public:
    enum class Style {
        full,    // PTR with SRV, TXT and A in the same answer
        ptrOnly, // PTR only; SRV, TXT and A only when asked for
    };

    explicit SimDnsSd(QObject* parent = nullptr);

    bool start(const QHostAddress& address, quint16 port = 0);
    // Joins 224.0.0.251:5353 on every multicast interface: for the program, never for tests.
    bool startMulticast();
    quint16 port() const;

    void addService(SimDnsService service) { services_.append(std::move(service)); }
    void clearServices() { services_.clear(); }
    void setStyle(Style style) { style_ = style; }
    // Answers go to this port of the asker instead of its source port, as a multicast answer
    // reaches a browser's shared port.
    void setReplyPort(std::optional<quint16> port) { replyPort_ = port; }
    // Fault: every SRV target becomes a name holding "/" and "@", and no A record is sent.
    void setHostile(bool on) { hostile_ = on; }
    // Fault: answers are not sent at all.
    void setSilent(bool on) { silent_ = on; }

    int queries() const { return queries_; }
    // Questions seen, "PTR _orvcamqx._tcp.local", in order.
    const QStringList& questions() const { return questions_; }

private:
    void readPending(QUdpSocket* socket);
    QByteArray answer(const QByteArray& query);

    QUdpSocket* socket_ = nullptr;
    QUdpSocket* multicast_ = nullptr;
    QList<SimDnsService> services_;
    Style style_ = Style::full;
    std::optional<quint16> replyPort_;
    bool hostile_ = false;
    bool silent_ = false;
    int queries_ = 0;
    QStringList questions_;
};

} // namespace orv::sim
