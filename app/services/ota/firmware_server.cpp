#include "firmware_server.h"

#include "core/errors.h"
#include "core/log.h"
#include "firmware_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/sendfile.h>
#endif

namespace orv {

namespace {

constexpr qint64 chunkSize = 512 * 1024;
// Bytes queued on a socket before more is read from disk: enough to keep a fast link busy,
// little enough that memory stays flat whatever the file's size.
constexpr qint64 highWater = 2 * 1024 * 1024;
// Bytes handed to the kernel in one turn of the event loop, so other clients and timers get
// their turn.
constexpr qint64 turnBytes = 32 * 1024 * 1024;

QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Internal Server Error";
    }
}

bool isServableName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1String("..")) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':'));
}

} // namespace

// One client: reads one request, answers it, closes.
class FirmwareConnection : public QObject {
public:
    FirmwareConnection(FirmwareServer* server, QTcpSocket* socket, const QString& sessionPath)
        : QObject(server), server_(server), socket_(socket), sessionPath_(sessionPath),
          timer_(server->clock_.createTimer(this)) {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &FirmwareConnection::onReadyRead);
        connect(socket_, &QTcpSocket::bytesWritten, this, &FirmwareConnection::pump);
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            finish(streaming_, QStringLiteral("client closed"));
            deleteLater();
        });
        connect(timer_.get(), &ClockTimer::timeout, this,
                [this] { finish(true, QStringLiteral("request not complete in time")); });
        timer_->start(FirmwareServer::headTimeout);
    }

    ~FirmwareConnection() override {
        if (server_)
            server_->connections_.removeOne(this);
    }

    // Drops the connection at once, whatever it is doing.
    void cut() {
        if (!done_) {
            finish(true, QStringLiteral("cut by stop"));
            return;
        }
        socket_->abort();
        deleteLater();
    }

    // Ends the exchange once with one log line. A good answer is flushed before the socket
    // closes; the object goes when it has.
    void finish(bool failed, const QString& note = {}) {
        if (done_)
            return;
        done_ = true;
        timer_->stop();
        delete writable_;
        file_.close();
        QString line = QStringLiteral("[FirmwareServer] ");
        if (failed)
            line += QStringLiteral("ERR ");
        line += peer_ + QLatin1Char(' ') + loggable(method_) + QLatin1Char(' ') +
                loggable(target_) + QStringLiteral(" -> ") + QString::number(status_);
        if (status_ == 200)
            line += QStringLiteral(" (%1 of %2 bytes)").arg(sent_).arg(length_);
        if (!note.isEmpty())
            line += QStringLiteral(" ") + note;
        debugLog(lcOta(), line);
        if (failed) {
            socket_->abort();
            deleteLater();
            return;
        }
        socket_->disconnectFromHost();
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

private:
    void onReadyRead() {
        if (done_ || answered_) {
            socket_->readAll();
            return;
        }
        peer_ = socket_->peerAddress().toString();
        const FirmwareRequest* request = &reader_.request();
        while (request->state == FirmwareRequest::State::incomplete && socket_->bytesAvailable())
            request = &reader_.feed(socket_->read(FirmwareRequestReader::maxHead));
        if (request->state == FirmwareRequest::State::incomplete)
            return;
        if (request->state == FirmwareRequest::State::refused) {
            answer(request->status, request->reason);
            return;
        }
        method_ = request->method;
        target_ = request->target;
        serve();
    }

    void serve() {
        const qsizetype query = target_.indexOf('?');
        const QString path = QString::fromUtf8(query < 0 ? target_ : target_.left(query));
        if (sessionPath_.isEmpty() || !path.startsWith(sessionPath_)) {
            answer(404, "not found");
            return;
        }
        const QString name = path.mid(sessionPath_.size());
        if (!isServableName(name)) {
            answer(403, "forbidden");
            return;
        }
        const QFileInfo info(QDir(server_->rootDir_).filePath(name));
        if (!info.isFile()) {
            answer(404, "not found");
            return;
        }
        file_.setFileName(info.filePath());
        if (!file_.open(QIODevice::ReadOnly)) {
            answer(500, "server error", file_.errorString());
            return;
        }
        length_ = file_.size();
        const QByteArray type = name.endsWith(QLatin1String(".json"))
                                    ? QByteArray("application/json")
                                    : QByteArray("application/octet-stream");
        status_ = 200;
        answered_ = true;
        streaming_ = true;
        timer_->stop();
        writeHead(type, length_);
        pump();
    }

    void answer(int status, const QByteArray& body, const QString& note = {}) {
        status_ = status;
        answered_ = true;
        writeHead("text/plain", body.size());
        socket_->write(body);
        finish(status >= 500, note);
    }

    void writeHead(const QByteArray& type, qint64 length) {
        socket_->write("HTTP/1.1 " + QByteArray::number(status_) + ' ' + reasonOf(status_) +
                       "\r\ncontent-type: " + type + "\r\ncontent-length: " +
                       QByteArray::number(length) + "\r\nconnection: close\r\n\r\n");
    }

    // Reads the next chunks from disk while the socket has room for them.
    void pump() {
        if (!streaming_ || done_)
            return;
#ifdef Q_OS_LINUX
        // The kernel copies file to socket itself, once the head has gone through the socket.
        socket_->flush();
        if (socket_->bytesToWrite() == 0)
            pumpKernel();
        return;
#endif
        while (socket_->bytesToWrite() < highWater) {
            if (sent_ == length_) {
                streaming_ = false;
                finish(false);
                return;
            }
            const QByteArray chunk = file_.read(qMin(chunkSize, length_ - sent_));
            if (chunk.isEmpty()) {
                finish(true, QStringLiteral("read failed: ") + file_.errorString());
                return;
            }
            socket_->write(chunk);
            sent_ += chunk.size();
        }
    }

#ifdef Q_OS_LINUX
    void pumpKernel() {
        const int out = static_cast<int>(socket_->socketDescriptor());
        const qint64 stop = qMin(length_, sent_ + turnBytes);
        while (sent_ < stop) {
            off_t offset = static_cast<off_t>(sent_);
            const ssize_t n = ::sendfile(out, file_.handle(), &offset, size_t(stop - sent_));
            if (n > 0) {
                sent_ += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            finish(true, n == 0 ? QStringLiteral("read failed: file shrank")
                                : QStringLiteral("send failed: ") +
                                      QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        if (sent_ == length_) {
            streaming_ = false;
            finish(false);
            return;
        }
        if (!writable_) {
            writable_ = new QSocketNotifier(out, QSocketNotifier::Write, this);
            connect(writable_, &QSocketNotifier::activated, this, [this] {
                writable_->setEnabled(false);
                pump();
            });
        }
        writable_->setEnabled(true);
    }
#endif

    QPointer<FirmwareServer> server_;
    QTcpSocket* socket_;
    QPointer<QSocketNotifier> writable_;
    QString sessionPath_;
    std::unique_ptr<ClockTimer> timer_;
    FirmwareRequestReader reader_;
    QByteArray method_ = "-";
    QByteArray target_ = "-";
    QString peer_;
    QFile file_;
    int status_ = 0;
    qint64 length_ = 0;
    qint64 sent_ = 0;
    bool answered_ = false;
    bool streaming_ = false;
    bool done_ = false;
};

FirmwareServer::FirmwareServer(QString rootDir, Clock& clock, Options options, QObject* parent)
    : QObject(parent), rootDir_(std::move(rootDir)), clock_(clock), options_(std::move(options)) {
    if (!options_.random)
        options_.random = [] {
            return static_cast<quint8>(QRandomGenerator::system()->bounded(256));
        };
}

FirmwareServer::FirmwareServer(QString rootDir, Clock& clock, QObject* parent)
    : FirmwareServer(std::move(rootDir), clock, Options{}, parent) {}

FirmwareServer::~FirmwareServer() {
    stop();
}

QString FirmwareServer::sessionPath() const {
    return nonce_ ? QStringLiteral("/ota/") + *nonce_ + QLatin1Char('/') : QString();
}

QString FirmwareServer::_genNonce() {
    QString nonce;
    for (int i = 0; i < 16; ++i)
        nonce += QStringLiteral("%1").arg(options_.random(), 2, 16, QLatin1Char('0'));
    return nonce;
}

QString FirmwareServer::start(const QString& pcAddress, const QString& fileName) {
    stop();
    nonce_ = _genNonce();
    for (const QHostAddress& address : options_.bindAddresses) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, options_.port)) {
            const QString why = server->errorString();
            servers_.clear();
            throw Error(QStringLiteral("cannot listen on %1:%2: %3")
                            .arg(address.toString())
                            .arg(options_.port)
                            .arg(why));
        }
        QTcpServer* raw = server.get();
        connect(raw, &QTcpServer::newConnection, this, [this, raw] { accept(raw); });
        servers_.push_back(std::move(server));
    }
    const QString url = QStringLiteral("http://") + pcAddress + QLatin1Char(':') +
                        QString::number(options_.port) + sessionPath() + fileName;
    debugLog(lcOta(),
             QStringLiteral("[FirmwareServer] serving ") + rootDir_ + QStringLiteral(" at ") + url);
    return url;
}

void FirmwareServer::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection())
        connections_.append(new FirmwareConnection(this, socket, sessionPath()));
}

void FirmwareServer::stop() {
    nonce_.reset();
    if (servers_.empty() && connections_.isEmpty())
        return;
    for (auto& server : servers_)
        server->close();
    servers_.clear();
    const QList<FirmwareConnection*> open = connections_;
    for (FirmwareConnection* connection : open)
        connection->cut();
}

QString FirmwareServer::_slash24Prefix(const QString& address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QString FirmwareServer::resolveAppIp(const QString& cameraIp) {
    QList<QList<QHostAddress>> interfaces;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        QList<QHostAddress> addresses;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() &&
                !ip.isLinkLocal())
                addresses.append(ip);
        }
        if (!addresses.isEmpty())
            interfaces.append(addresses);
    }
    return resolveAppIp(cameraIp, interfaces);
}

QString FirmwareServer::resolveAppIp(const QString& cameraIp,
                                     const QList<QList<QHostAddress>>& interfaces) {
    const QString prefix = _slash24Prefix(cameraIp);
    QString first;
    for (const QList<QHostAddress>& addresses : interfaces) {
        for (const QHostAddress& address : addresses) {
            if (address.isLoopback())
                continue;
            const QString text = address.toString();
            if (first.isEmpty())
                first = text;
            if (!prefix.isEmpty() && _slash24Prefix(text) == prefix)
                return text;
        }
    }
    return first;
}

} // namespace orv
