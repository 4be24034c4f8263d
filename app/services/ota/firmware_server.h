#pragma once

#include "core/clock.h"
#include "firmware_request.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;

namespace orv {

class FirmwareConnection;

// What the update controller asks of the server of a bundle folder.
class BundleServer {
public:
    virtual ~BundleServer() = default;
    // The URL of `fileName` for the camera at `cameraAddress`, the one host the run serves; a
    // failure to serve is raised.
    virtual QString start(const QString& pcAddress, const QString& fileName,
                          const QString& cameraAddress) = 0;
    virtual void stop() = 0;
};

// Serves one update bundle folder over plain HTTP to the camera, under a path that holds a nonce
// made anew for every run. Only regular files directly in the folder are answered, uncompressed
// and streamed from disk. Our own strict HTTP/1.1 responder: the camera's requests are compared
// byte for byte as they were sent, never percent-decoded. A download counts as complete only
// once the client has acknowledged every byte; a client that half-closes after its request
// still gets the whole answer.
//
// It listens on a network it cannot trust: the camera being updated has places of its own that
// no other host can take, every connection must send its request soon after it opens, and an
// answer that stops moving is closed, so that hosts holding connections open or reading nothing
// can neither keep the camera out nor pile up descriptors.
class FirmwareServer : public QObject, public orv::BundleServer {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 48443;
    // Bounds of what a client may send before its request is refused.
    static constexpr qsizetype maxRequestLine = FirmwareRequestReader::maxRequestLine;
    static constexpr qsizetype maxHead = FirmwareRequestReader::maxHead;
    // A client of another host that has not sent its whole request by then is dropped: a host
    // that only opens connections gives each place back quickly.
    static constexpr Duration headTimeout{3000};
    // The same for the camera being updated, in places no other host can take. It writes its
    // request as soon as it is connected, a few hundred bytes in one segment, but an embedded
    // stack on a lossy long-range link may send a lost first segment again only after its
    // initial retransmission time-out of about 3 s, and then once more.
    static constexpr Duration cameraHeadTimeout{10000};
    // An answer that moves no byte for this long is closed: nothing more was taken from us, and
    // the client acknowledged nothing more. A slow camera that still reads is never cut.
    static constexpr Duration progressTimeout{10000};
    // Connections held at once from the camera being updated. It fetches one file at a time;
    // the rest leave room for a fetch whose predecessor is still being acknowledged, and for
    // its retries.
    static constexpr qsizetype cameraPlaces = 4;
    // Connections held at once from every other host, together; more are closed as they
    // arrive, so that the network cannot use up our descriptors while an update runs.
    static constexpr qsizetype otherPlaces = 4;

    // A network interface of this PC as resolveAppIp sees it.
    struct HostInterface {
        QNetworkInterface::InterfaceFlags flags;
        QList<QHostAddress> addresses;
    };

    struct Options {
        quint16 port = defaultPort;
        // Every IPv4 interface; tests bind loopback only.
        QList<QHostAddress> bindAddresses = {QHostAddress(QHostAddress::AnyIPv4)};
        // One uniform byte 0 to 255 per call; the system's secure generator by default.
        std::function<quint8()> random;
        // The kernel copies file to socket where the system offers it; off, the file is read and
        // sent in chunks, as on Windows.
        bool kernelCopy = true;
        // The system is asked how much of an answer the client has acknowledged where it can
        // tell; off, it is not, as on Windows, and what was handed over is all that is known.
        bool acknowledgedCount = true;
    };

    FirmwareServer(QString rootDir, Clock& clock, Options options, QObject* parent = nullptr);
    FirmwareServer(QString rootDir, Clock& clock, QObject* parent = nullptr);
    ~FirmwareServer() override;

    // The URL of `fileName` for a camera that reaches this PC at `pcAddress`. The camera's
    // connections are told from others by their source, `cameraAddress` (an address, or a host
    // name looked up here); without one every client shares the other hosts' places. A failed
    // bind is raised as an Error; the server then stays stopped.
    QString start(const QString& pcAddress, const QString& fileName,
                  const QString& cameraAddress = {}) override;
    // Cuts every open connection, downloads included. Never fails.
    void stop() override;
    QString sessionPath() const;
    bool isRunning() const { return !servers_.empty(); }
    // Exchanges not ended yet, downloads still waiting for their last acknowledgement included.
    qsizetype openConnections() const { return connections_.size(); }
    // The addresses known as the camera's in this run.
    const QList<QHostAddress>& cameraPeers() const { return cameraPeers_; }
    quint16 port() const { return options_.port; }
    const QString& rootDir() const { return rootDir_; }

    // The PC address a camera at `cameraIp` can reach: one in the camera's /24 when there is
    // one, else the first listed, else empty. Only interfaces that are up and running count: an
    // unplugged adapter keeps its address, and a camera sent there fails every fetch.
    static QString resolveAppIp(const QString& cameraIp);
    // As above over the given interfaces' IPv4 addresses, in order.
    static QString resolveAppIp(const QString& cameraIp, const QList<HostInterface>& interfaces);
    // The system's interfaces with their IPv4 addresses, loopback and link-local ones left out.
    static QList<HostInterface> hostInterfaces();
    static QString _slash24Prefix(const QString& address);

private:
    friend class FirmwareConnection;

    QString _genNonce();
    void findCamera(const QString& cameraAddress);
    void accept(qintptr descriptor);
    bool isCamera(const QHostAddress& peer) const;

    QString rootDir_;
    Clock& clock_;
    Options options_;
    std::optional<QString> nonce_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    QList<FirmwareConnection*> connections_;
    QList<QHostAddress> cameraPeers_;
    // The look-up of a camera known by name, while it runs.
    int cameraLookup_ = -1;
    // A refusal was logged since the last connection of its kind was taken: a flood is logged
    // once.
    bool refusingCamera_ = false;
    bool refusingOthers_ = false;
};

} // namespace orv
