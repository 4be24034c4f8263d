#include "firmware_server.h"

#include "bundle_file_rules.h"
#include "core/errors.h"
#include "core/log.h"
#include "firmware_request.h"
#include "socket_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

constexpr qint64 chunkSize = 512 * 1024;
// Bytes handed to the kernel in one turn of the event loop, so other clients and timers get
// their turn.
constexpr qint64 turnBytes = 32 * 1024 * 1024;
// How often a finished download asks how much the client has acknowledged.
constexpr int drainPollMs = 10;
// How often an answer still being sent asks the same: a client that reads too slowly to make
// room for our next write shows that it reads by its acknowledgements alone.
constexpr Duration ackLookInterval{1000};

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

// Opens a regular file that is not a link, also when a link is put in its place after it was
// looked at.
bool openRegular(QFile& file, const QString& path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
#endif
}

// Hands every accepted descriptor to us instead of wrapping it in a QTcpSocket.
class FirmwareListener final : public QTcpServer {
public:
    explicit FirmwareListener(std::function<void(qintptr)> onAccepted)
        : onAccepted_(std::move(onAccepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { onAccepted_(descriptor); }

private:
    std::function<void(qintptr)> onAccepted_;
};

} // namespace

// One client: reads one request, answers it, waits until the client has acknowledged the answer,
// closes.
class FirmwareConnection : public QObject {
public:
    FirmwareConnection(FirmwareServer* server, qintptr descriptor, const QHostAddress& peer,
                       bool camera, const QString& sessionPath)
        : QObject(server), server_(server), clock_(server->clock_), fd_(descriptor),
          camera_(camera), sessionPath_(sessionPath),
          kernelCopy_(server->options_.kernelCopy && socketio::hasKernelCopy()),
          counted_(server->options_.acknowledgedCount && socketio::hasAcknowledgedCount()),
          readable_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
          writable_(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)),
          timer_(clock_.createTimer(this)), peer_(peer.toString()) {
        socketio::makeNonBlocking(fd_);
        writable_->setEnabled(false);
        connect(readable_, &QSocketNotifier::activated, this, &FirmwareConnection::onReadable);
        // Left on for as long as the answer goes out: turning it off and on again for every turn
        // costs the event loop a change of what it waits for, and a wake-up, each time.
        connect(writable_, &QSocketNotifier::activated, this, &FirmwareConnection::pump);
        connect(timer_.get(), &ClockTimer::timeout, this, &FirmwareConnection::onDeadline);
        drainPoll_.setInterval(drainPollMs);
        connect(&drainPoll_, &QTimer::timeout, this, &FirmwareConnection::checkDrained);
        timer_->start(camera ? FirmwareServer::cameraHeadTimeout : FirmwareServer::headTimeout);
    }

    bool isCamera() const { return camera_; }

    // Drops the connection at once, whatever it is doing.
    void cut() { finish(true, QStringLiteral("cut by stop")); }

private:
    enum class Stage { request, sending, draining, done };

    void onReadable() {
        char buffer[16 * 1024];
        // A bounded turn: a client that keeps sending cannot hold the event loop.
        for (int turn = 0; turn < 64; ++turn) {
            const socketio::IoResult got = socketio::receive(fd_, buffer, sizeof buffer);
            if (got.kind == socketio::IoResult::wouldBlock)
                return;
            if (got.kind == socketio::IoResult::failed) {
                finish(true, QStringLiteral("reset by the client: ") + got.error);
                return;
            }
            if (got.kind == socketio::IoResult::closed) {
                if (stage_ == Stage::request) {
                    finish(true, QStringLiteral("client closed before its request was complete"));
                    return;
                }
                // A half-close: the client has said all it will, and the answer goes on. The end
                // of its stream stays readable, so it is not watched any more.
                peerClosed_ = true;
                readable_->setEnabled(false);
                if (stage_ == Stage::draining)
                    checkDrained();
                return;
            }
            // Whatever follows the request is not looked at.
            if (stage_ == Stage::request && takeRequestBytes(QByteArrayView(buffer, got.bytes)))
                return;
        }
    }

    // True when the exchange has moved on from reading the request.
    bool takeRequestBytes(QByteArrayView bytes) {
        const FirmwareRequest& request = reader_.feed(bytes);
        if (request.state == FirmwareRequest::State::incomplete)
            return false;
        if (request.state == FirmwareRequest::State::refused) {
            answer(request.status, request.reason);
            return true;
        }
        method_ = request.method;
        target_ = request.target;
        serve();
        return true;
    }

    void serve() {
        const qsizetype query = target_.indexOf('?');
        const QString path = QString::fromUtf8(query < 0 ? target_ : target_.left(query));
        if (sessionPath_.isEmpty() || !path.startsWith(sessionPath_)) {
            answer(404, "not found");
            return;
        }
        const QString name = path.mid(sessionPath_.size());
        if (!isBundleFileName(name)) {
            answer(403, "forbidden");
            return;
        }
        const QFileInfo info(QDir(server_->rootDir_).filePath(name));
        if (info.isSymLink()) {
            answer(403, "forbidden");
            return;
        }
        if (!isBundleFile(info)) {
            answer(404, "not found");
            return;
        }
        if (!openRegular(file_, info.filePath())) {
            answer(500, "server error", QStringLiteral("cannot open ") + name);
            return;
        }
        length_ = file_.size();
        const QByteArray type = name.endsWith(QLatin1String(".json"))
                                    ? QByteArray("application/json")
                                    : QByteArray("application/octet-stream");
        status_ = 200;
        startSending(head(type, length_));
    }

    void answer(int status, const QByteArray& body, const QString& note = {}) {
        status_ = status;
        length_ = body.size();
        failed_ = status >= 500;
        note_ = note;
        startSending(head("text/plain", body.size()) + body);
    }

    QByteArray head(const QByteArray& type, qint64 length) const {
        return "HTTP/1.1 " + QByteArray::number(status_) + ' ' + reasonOf(status_) +
               "\r\ncontent-type: " + type + "\r\ncontent-length: " + QByteArray::number(length) +
               "\r\nconnection: close\r\n\r\n";
    }

    void startSending(const QByteArray& first) {
        stage_ = Stage::sending;
        lastProgress_ = lastLook_ = clock_.monotonicNow();
        timer_->start(ackLookInterval);
        headBytes_ = first.size() - (file_.isOpen() ? 0 : length_);
        total_ = headBytes_ + length_;
        out_ = first;
        // Each call hands the kernel whatever the send buffer has room for, rarely a whole
        // number of segments: without the hold every call's tail would go out as a short segment
        // of its own, and the client would wake for each.
        socketio::holdPartialSegments(fd_, true);
        pump();
    }

    // Hands the next bytes to the kernel while it takes them, at most one turn's worth.
    void pump() {
        if (stage_ != Stage::sending)
            return;
        qint64 turn = 0;
        // Whatever way this turn ends, bytes the kernel took are progress.
        const auto noteTaken = qScopeGuard([this, &turn] {
            if (turn > 0)
                lastProgress_ = clock_.monotonicNow();
        });
        while (handed_ < total_) {
            if (turn >= turnBytes) {
                // The socket is writable, so this fires again on the next turn of the event loop.
                writable_->setEnabled(true);
                return;
            }
            socketio::IoResult sent;
            if (outAt_ < out_.size()) {
                sent = socketio::send(fd_, out_.constData() + outAt_, out_.size() - outAt_);
                outAt_ += sent.bytes;
            } else if (kernelCopy_) {
                const qint64 offset = handed_ - headBytes_;
                sent = socketio::sendFile(fd_, file_, offset,
                                          qMin(length_ - offset, turnBytes - turn));
                if (sent.kind == socketio::IoResult::closed) {
                    finish(true, QStringLiteral("read failed: file shrank"));
                    return;
                }
            } else {
                out_ = file_.read(qMin(chunkSize, total_ - handed_));
                outAt_ = 0;
                if (out_.isEmpty()) {
                    finish(true, QStringLiteral("read failed: ") + file_.errorString());
                    return;
                }
                continue;
            }
            if (sent.kind == socketio::IoResult::wouldBlock) {
                noteAcknowledged(clock_.monotonicNow());
                writable_->setEnabled(true);
                return;
            }
            if (sent.kind == socketio::IoResult::failed) {
                finish(true, QStringLiteral("send failed: ") + sent.error);
                return;
            }
            handed_ += sent.bytes;
            turn += sent.bytes;
        }
        // Everything is with the kernel; the client has it once it has acknowledged it all.
        writable_->setEnabled(false);
        file_.close();
        out_.clear();
        socketio::holdPartialSegments(fd_, false);
        socketio::shutdownSend(fd_);
        stage_ = Stage::draining;
        noteAcknowledged(clock_.monotonicNow());
        drainPoll_.start();
        checkDrained();
    }

    std::optional<qint64> unacknowledged() const {
        return counted_ ? socketio::unacknowledged(fd_) : std::nullopt;
    }

    // What the client has acknowledged, as progress made no later than `since`. Where the
    // system cannot tell, what was handed over counts.
    void noteAcknowledged(MonoTime since) {
        const std::optional<qint64> pending = unacknowledged();
        const qint64 now = pending ? qMax<qint64>(0, handed_ - *pending) : handed_;
        if (now > acknowledged_) {
            acknowledged_ = now;
            lastProgress_ = qMax(lastProgress_, since);
        }
    }

    // The request's time is up, or it is time to look at the answer's progress.
    void onDeadline() {
        if (stage_ == Stage::request) {
            finish(true, QStringLiteral("request not complete in time"));
            return;
        }
        // Acknowledgements seen now came at some time since the last look, and count from then:
        // a client that stopped reading is closed no later than the progress time after its last
        // byte, and one that reads is kept.
        const MonoTime now = clock_.monotonicNow();
        noteAcknowledged(lastLook_);
        lastLook_ = now;
        const auto still = now - lastProgress_;
        if (still < FirmwareServer::progressTimeout) {
            timer_->start(qMin(ackLookInterval, std::chrono::ceil<Duration>(
                                                    FirmwareServer::progressTimeout - still)));
            return;
        }
        if (stage_ == Stage::sending) {
            finish(true, QStringLiteral("answer stalled"));
        } else if (!unacknowledged()) {
            // Without the system's count the client's close is the only sign it has read the
            // answer; a client that keeps its connection after the whole answer was handed over
            // has failed at nothing we can see, and our end closes in order.
            finish(failed_, QStringLiteral("the client's close not seen within %1 s; closed")
                                .arg(FirmwareServer::progressTimeout.count() / 1000));
        } else {
            finish(true, QStringLiteral("answer not acknowledged"));
        }
    }

    void checkDrained() {
        if (stage_ != Stage::draining)
            return;
        const QString error = socketio::pendingError(fd_);
        if (!error.isEmpty()) {
            finish(true, QStringLiteral("reset by the client: ") + error);
            return;
        }
        const std::optional<qint64> pending = unacknowledged();
        if (!pending) {
            // Without the system's count, the client's own close after reading ends it.
            if (peerClosed_)
                finish(failed_, QStringLiteral("closed by the client"));
            return;
        }
        // Our end of the stream takes one acknowledgement of its own, so 0 means all of it.
        if (*pending == 0) {
            acknowledged_ = handed_;
            finish(failed_);
            return;
        }
        noteAcknowledged(clock_.monotonicNow());
    }

    // Ends the exchange once with one log line; its place is free at once, and the object goes
    // with the next turn of the event loop.
    void finish(bool failed, const QString& note = {}) {
        if (stage_ == Stage::done)
            return;
        if (server_)
            server_->connections_.removeOne(this);
        // Complete: every byte, our end of the stream included, acknowledged by the client.
        const bool complete = stage_ == Stage::draining && acknowledged_ == total_;
        stage_ = Stage::done;
        timer_->stop();
        drainPoll_.stop();
        readable_->setEnabled(false);
        writable_->setEnabled(false);
        file_.close();
        QString line = QStringLiteral("[FirmwareServer] ");
        if (failed || !complete)
            line += QStringLiteral("ERR ");
        line += peer_ + QLatin1Char(' ') + escapeControls(QString::fromUtf8(method_)) +
                QLatin1Char(' ') + escapeControls(QString::fromUtf8(target_)) +
                QStringLiteral(" -> ") + QString::number(status_);
        if (status_ == 200) {
            const qint64 body = qBound<qint64>(0, acknowledged_ - headBytes_, length_);
            // Handed over is not received: where the system cannot tell what the client
            // acknowledged, the line says only what we know.
            line += (counted_ ? QStringLiteral(" (%1 of %2 bytes)")
                              : QStringLiteral(" (%1 of %2 bytes handed over)"))
                        .arg(body)
                        .arg(length_);
        }
        const QString why = note.isEmpty() ? note_ : note;
        if (!why.isEmpty())
            line += QLatin1Char(' ') + escapeControls(why);
        debugLog(lcOta(), line);
        socketio::close(fd_, !complete);
        deleteLater();
    }

    QPointer<FirmwareServer> server_;
    Clock& clock_;
    const qintptr fd_;
    const bool camera_;
    QString sessionPath_;
    const bool kernelCopy_;
    const bool counted_;
    QSocketNotifier* readable_;
    QSocketNotifier* writable_;
    // The request's deadline, then the looks at the answer's progress.
    std::unique_ptr<ClockTimer> timer_;
    QTimer drainPoll_;
    MonoTime lastProgress_;
    MonoTime lastLook_;
    Stage stage_ = Stage::request;
    FirmwareRequestReader reader_;
    QByteArray method_ = "-";
    QByteArray target_ = "-";
    QString peer_;
    QString note_;
    QFile file_;
    // What is being sent from memory: the head, a plain answer's body, or one chunk of the file.
    QByteArray out_;
    qsizetype outAt_ = 0;
    int status_ = 0;
    bool failed_ = false;
    bool peerClosed_ = false;
    qint64 length_ = 0;
    qint64 headBytes_ = 0;
    // Head and body bytes: all of them, handed to the kernel, acknowledged by the client.
    qint64 total_ = 0;
    qint64 handed_ = 0;
    qint64 acknowledged_ = 0;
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

QString FirmwareServer::start(const QString& pcAddress, const QString& fileName,
                              const QString& cameraAddress) {
    stop();
    nonce_ = _genNonce();
    findCamera(cameraAddress);
    for (const QHostAddress& address : options_.bindAddresses) {
        auto server =
            std::make_unique<FirmwareListener>([this](qintptr descriptor) { accept(descriptor); });
        if (!server->listen(address, options_.port)) {
            const QString why = server->errorString();
            servers_.clear();
            throw Error(QStringLiteral("cannot listen on %1:%2: %3")
                            .arg(address.toString())
                            .arg(options_.port)
                            .arg(why));
        }
        servers_.push_back(std::move(server));
    }
    const QString url = QStringLiteral("http://") + pcAddress + QLatin1Char(':') +
                        QString::number(options_.port) + sessionPath() + fileName;
    debugLog(lcOta(), QStringLiteral("[FirmwareServer] serving ") + escapeControls(rootDir_) +
                          QStringLiteral(" at ") + escapeControls(url));
    return url;
}

void FirmwareServer::findCamera(const QString& cameraAddress) {
    const QHostAddress literal(cameraAddress);
    if (!literal.isNull()) {
        cameraPeers_ = {literal};
        return;
    }
    if (cameraAddress.isEmpty())
        return;
    // Until the name is known the camera shares the others' places, as it would without one.
    cameraLookup_ = QHostInfo::lookupHost(cameraAddress, this, [this](const QHostInfo& info) {
        cameraLookup_ = -1;
        for (const QHostAddress& address : info.addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                cameraPeers_.append(address);
        if (cameraPeers_.isEmpty())
            debugLog(lcOta(), QStringLiteral("[FirmwareServer] camera ") +
                                  escapeControls(info.hostName()) + QStringLiteral(" not found: ") +
                                  info.errorString());
    });
}

bool FirmwareServer::isCamera(const QHostAddress& peer) const {
    for (const QHostAddress& address : cameraPeers_)
        if (address.isEqual(peer, QHostAddress::TolerantConversion))
            return true;
    return false;
}

void FirmwareServer::accept(qintptr descriptor) {
    const QHostAddress peer = socketio::peerAddress(descriptor);
    const bool camera = isCamera(peer);
    const qsizetype places = camera ? cameraPlaces : otherPlaces;
    const auto held = std::count_if(connections_.cbegin(), connections_.cend(),
                                    [camera](const auto* c) { return c->isCamera() == camera; });
    bool& refusing = camera ? refusingCamera_ : refusingOthers_;
    if (held >= places) {
        if (!refusing)
            debugLog(lcOta(), QStringLiteral("[FirmwareServer] ERR ") + peer.toString() +
                                  QStringLiteral(" refused: %1 connections of %2 open (further "
                                                 "refusals not logged until one is taken)")
                                      .arg(held)
                                      .arg(camera ? QStringLiteral("the camera")
                                                  : QStringLiteral("other hosts")));
        refusing = true;
        socketio::close(descriptor, true);
        return;
    }
    refusing = false;
    connections_.append(new FirmwareConnection(this, descriptor, peer, camera, sessionPath()));
}

void FirmwareServer::stop() {
    nonce_.reset();
    cameraPeers_.clear();
    if (cameraLookup_ >= 0) {
        QHostInfo::abortHostLookup(cameraLookup_);
        cameraLookup_ = -1;
    }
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

QList<FirmwareServer::HostInterface> FirmwareServer::hostInterfaces() {
    QList<HostInterface> interfaces;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        HostInterface listed{interface.flags(), {}};
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() &&
                !ip.isLinkLocal())
                listed.addresses.append(ip);
        }
        if (!listed.addresses.isEmpty())
            interfaces.append(listed);
    }
    return interfaces;
}

QString FirmwareServer::resolveAppIp(const QString& cameraIp) {
    return resolveAppIp(cameraIp, hostInterfaces());
}

QString FirmwareServer::resolveAppIp(const QString& cameraIp,
                                     const QList<HostInterface>& interfaces) {
    const QString prefix = _slash24Prefix(cameraIp);
    QString first;
    for (const HostInterface& interface : interfaces) {
        if (!interface.flags.testFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning))
            continue;
        for (const QHostAddress& address : interface.addresses) {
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
