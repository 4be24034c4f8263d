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
    // The URL of `fileName`; a failure to serve is raised.
    virtual QString start(const QString& pcAddress, const QString& fileName) = 0;
    virtual void stop() = 0;
};

// Serves one update bundle folder over plain HTTP to the camera, under a path that holds a nonce
// made anew for every run. Only regular files directly in the folder are answered, uncompressed
// and streamed from disk. Our own strict HTTP/1.1 responder: the camera's requests are compared
// byte for byte as they were sent, never percent-decoded. A download counts as complete only
// once the client has acknowledged every byte; a client that half-closes after its request
// still gets the whole answer.
class FirmwareServer : public QObject, public orv::BundleServer {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 48443;
    // Bounds of what a client may send before its request is refused.
    static constexpr qsizetype maxRequestLine = FirmwareRequestReader::maxRequestLine;
    static constexpr qsizetype maxHead = FirmwareRequestReader::maxHead;
    // A client that has not sent its whole request by then is dropped.
    static constexpr Duration headTimeout{10000};
    // A client that acknowledges nothing more for this long after the last byte went out has
    // not received the answer.
    static constexpr Duration drainTimeout{30000};
    // Connections held at once. The camera needs one or two; more are closed as they arrive, so
    // that a host on the network cannot use up our descriptors while an update runs.
    static constexpr qsizetype maxConnections = 4;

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
    };

    FirmwareServer(QString rootDir, Clock& clock, Options options, QObject* parent = nullptr);
    FirmwareServer(QString rootDir, Clock& clock, QObject* parent = nullptr);
    ~FirmwareServer() override;

    // The URL of `fileName` for a camera that reaches this PC at `pcAddress`. A failed bind is
    // raised as an Error; the server then stays stopped.
    QString start(const QString& pcAddress, const QString& fileName) override;
    // Cuts every open connection, downloads included. Never fails.
    void stop() override;
    QString sessionPath() const;
    bool isRunning() const { return !servers_.empty(); }
    // Exchanges not ended yet, downloads still waiting for their last acknowledgement included.
    qsizetype openConnections() const { return connections_.size(); }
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
    void accept(qintptr descriptor);

    QString rootDir_;
    Clock& clock_;
    Options options_;
    std::optional<QString> nonce_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    QList<FirmwareConnection*> connections_;
    // A refusal was logged since the last connection taken: a flood is logged once.
    bool refusing_ = false;
};

} // namespace orv
