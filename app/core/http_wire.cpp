#include "http_wire.h"

#include "transport_error_text.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

namespace orv {

namespace {

// What the socket may hold for us at a time; the rest waits in the kernel until we read.
constexpr qint64 socketBufferBytes = 64 * 1024;
constexpr qsizetype maxChunkLineBytes = 1024;

bool sameName(const QByteArray& a, const char* b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isSafeHeader(const QByteArray& name, const QByteArray& value) {
    if (name.isEmpty() || name.contains(':'))
        return false;
    for (const QByteArray* part : {&name, &value})
        if (part->contains('\r') || part->contains('\n') || part->contains('\0'))
            return false;
    // Ours to write: the connection is closed after every answer and the body is framed here.
    return !sameName(name, "Host") && !sameName(name, "Connection") &&
           !sameName(name, "Content-Length") && !sameName(name, "Transfer-Encoding");
}

QByteArray requestText(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
                       const QByteArray& body) {
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool secure = url.scheme() == QLatin1String("https");
    const int port = url.port(-1);
    if (port >= 0 && port != (secure ? 443 : 80))
        host += ':' + QByteArray::number(port);

    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers)
        if (isSafeHeader(name, value))
            text += name + ": " + value + "\r\n";
    if (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text + body;
}

std::optional<qint64> decimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return text.toLongLong();
}

} // namespace

HttpWire::HttpWire(QObject* parent) : QObject(parent) {}

HttpWire::~HttpWire() = default;

void HttpWire::start(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
                     const QByteArray& body) {
    method_ = method;
    request_ = requestText(method, url, headers, body);
    const bool secure = url.scheme() == QLatin1String("https");
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure) {
        auto* socket = new QSslSocket(this);
        socket_ = socket;
        // The connection counts as made once the handshake is over: a peer that stalls it is
        // still being connected to, under the connect limit.
        connect(socket, &QSslSocket::encrypted, this, &HttpWire::onConnected);
        connect(socket, &QSslSocket::sslErrors, this, &HttpWire::onSslErrors);
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QAbstractSocket::connected, this, &HttpWire::onConnected);
    }
    // Straight to the peer, whatever proxy the application or the system names: the program
    // uses none, and a camera on the LAN is never behind one.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setReadBufferSize(socketBufferBytes);
    connectSignals();
    if (secure)
        static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url.host(), port);
    else
        socket_->connectToHost(url.host(), port);
}

void HttpWire::connectSignals() {
    connect(socket_, &QAbstractSocket::bytesWritten, this, &HttpWire::onBytesWritten);
    connect(socket_, &QAbstractSocket::readyRead, this, &HttpWire::onReadyRead);
    connect(socket_, &QAbstractSocket::disconnected, this, &HttpWire::onDisconnected);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &HttpWire::onError);
}

void HttpWire::abort() {
    if (end_ != End::running)
        return;
    finish(End::aborted, QStringLiteral("request cancelled"));
    // Whatever else was still to be told no longer matters.
    finishedEmitted_ = true;
    emit finished();
}

void HttpWire::onConnected() {
    if (end_ != End::running)
        return;
    isConnected_ = true;
    writing_ = true;
    socket_->write(request_);
    postNotify();
}

void HttpWire::onSslErrors(const QList<QSslError>& errors) {
    QStringList reasons;
    for (const QSslError& error : errors) {
        QString reason;
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            reason = QStringLiteral("issued for another host");
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            reason = QStringLiteral("self-signed");
            break;
        case QSslError::CertificateExpired:
            reason = QStringLiteral("expired");
            break;
        case QSslError::CertificateNotYetValid:
            reason = QStringLiteral("not yet valid");
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            reason = QStringLiteral("from an issuer we do not trust");
            break;
        default:
            reason = QStringLiteral("not valid");
            break;
        }
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    // The socket ends the handshake right after this; the failure that follows is named so.
    certificateRefusal_ =
        QStringLiteral("certificate refused: ") + reasons.join(QStringLiteral(", "));
}

void HttpWire::onBytesWritten() {
    if (end_ != End::running || isSent_ || socket_->bytesToWrite() > 0)
        return;
    isSent_ = true;
    request_.clear();
    postNotify();
}

void HttpWire::onReadyRead() {
    while (end_ == End::running) {
        const QByteArray bytes = socket_->read(socketBufferBytes);
        if (bytes.isEmpty())
            break;
        gotAnyByte_ = true;
        in_ += bytes;
        while (end_ == End::running && (headDone_ ? parseBody() : parseHead())) {
        }
    }
    postNotify();
}

void HttpWire::onDisconnected() {
    if (end_ != End::running)
        return;
    // What came before the close is an answer, or the end of one read to the close.
    onReadyRead();
    if (end_ != End::running)
        return;
    if (headDone_ && framing_ == Framing::untilClose) {
        finish(End::done, {});
        return;
    }
    fail(QAbstractSocket::RemoteHostClosedError);
}

void HttpWire::onError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError)
        onDisconnected();
    else
        fail(error);
}

void HttpWire::fail(QAbstractSocket::SocketError error) {
    if (end_ != End::running)
        return;
    if (!writing_ && !certificateRefusal_.isEmpty()) {
        finish(End::badCertificate, certificateRefusal_);
        return;
    }
    if (!writing_) {
        finish(End::connectFailed, transportErrorText(error));
        return;
    }
    // The peer may have acted on the request: this must not look like a connection that was
    // never made.
    finish(End::closed, gotAnyByte_ ? QStringLiteral("connection closed by the peer")
                                    : QStringLiteral("connection closed before an answer"));
}

bool HttpWire::takeLine(QByteArray& line) {
    const qsizetype at = in_.indexOf('\n');
    if (at < 0)
        return false;
    line = in_.left(at);
    in_.remove(0, at + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

bool HttpWire::parseHead() {
    const qsizetype endOfHead = in_.indexOf("\r\n\r\n");
    const qsizetype endOfBareHead = in_.indexOf("\n\n");
    if (endOfHead < 0 && endOfBareHead < 0) {
        if (in_.size() > maxHeadBytes)
            finish(End::tooLarge, QStringLiteral("answer too large"));
        return false;
    }
    QByteArray line;
    takeLine(line);
    const QList<QByteArray> parts = line.split(' ');
    const auto code = parts.size() >= 2 ? decimal(parts[1]) : std::nullopt;
    if (!line.startsWith("HTTP/1.") || !code || parts[1].size() != 3 || *code < 100) {
        finish(End::malformed, QStringLiteral("malformed answer"));
        return false;
    }
    HttpHeaders headers;
    while (takeLine(line) && !line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.front() == ' ' || line.front() == '\t') {
            finish(End::malformed, QStringLiteral("malformed answer"));
            return false;
        }
        headers.append(std::make_pair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    // An interim answer: the real one follows.
    if (*code < 200)
        return true;

    status_ = int(*code);
    headers_ = std::move(headers);
    headDone_ = true;

    std::optional<qint64> length;
    bool chunked = false;
    for (const auto& [name, value] : headers_) {
        if (sameName(name, "Transfer-Encoding"))
            chunked = value.toLower().trimmed().endsWith("chunked");
        else if (sameName(name, "Content-Length")) {
            const auto declared = decimal(value);
            if (!declared || (length && *length != *declared)) {
                finish(End::malformed, QStringLiteral("malformed answer"));
                return false;
            }
            length = declared;
        }
    }
    if (method_ == "HEAD" || status_ == 204 || status_ == 304)
        framing_ = Framing::none;
    else if (chunked)
        framing_ = Framing::chunked;
    else if (length)
        framing_ = Framing::length;
    else
        framing_ = Framing::untilClose;

    if (framing_ == Framing::length) {
        if (maxBody_ && *length > *maxBody_) {
            finish(End::tooLarge, QStringLiteral("answer too large"));
            return false;
        }
        remaining_ = *length;
    }
    if (framing_ == Framing::none || (framing_ == Framing::length && remaining_ == 0)) {
        finish(End::done, {});
        return false;
    }
    return !in_.isEmpty();
}

bool HttpWire::parseBody() {
    switch (framing_) {
    case Framing::none:
        return false;
    case Framing::untilClose:
        addBody(std::exchange(in_, {}));
        return false;
    case Framing::length: {
        const qint64 take = qMin<qint64>(remaining_, in_.size());
        addBody(in_.left(take));
        in_.remove(0, take);
        remaining_ -= take;
        if (remaining_ == 0 && end_ == End::running)
            finish(End::done, {});
        return false;
    }
    case Framing::chunked:
        break;
    }

    QByteArray line;
    switch (chunkStep_) {
    case ChunkStep::size: {
        if (!takeLine(line)) {
            if (in_.size() > maxChunkLineBytes)
                finish(End::malformed, QStringLiteral("malformed answer"));
            return false;
        }
        const QByteArray digits = line.split(';').first().trimmed();
        bool ok = false;
        remaining_ = digits.size() <= 15 ? digits.toLongLong(&ok, 16) : 0;
        if (!ok || remaining_ < 0) {
            finish(End::malformed, QStringLiteral("malformed answer"));
            return false;
        }
        chunkStep_ = remaining_ == 0 ? ChunkStep::trailer : ChunkStep::data;
        return true;
    }
    case ChunkStep::data: {
        const qint64 take = qMin<qint64>(remaining_, in_.size());
        addBody(in_.left(take));
        in_.remove(0, take);
        remaining_ -= take;
        if (remaining_ > 0 || end_ != End::running)
            return false;
        chunkStep_ = ChunkStep::dataEnd;
        return true;
    }
    case ChunkStep::dataEnd:
        if (!takeLine(line))
            return false;
        if (!line.isEmpty()) {
            finish(End::malformed, QStringLiteral("malformed answer"));
            return false;
        }
        chunkStep_ = ChunkStep::size;
        return true;
    case ChunkStep::trailer:
        if (!takeLine(line)) {
            if (in_.size() > maxHeadBytes)
                finish(End::tooLarge, QStringLiteral("answer too large"));
            return false;
        }
        if (line.isEmpty()) {
            finish(End::done, {});
            return false;
        }
        return true;
    }
    return false;
}

void HttpWire::addBody(QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    bodyTotal_ += bytes.size();
    if (maxBody_ && bodyTotal_ > *maxBody_) {
        finish(End::tooLarge, QStringLiteral("answer too large"));
        return;
    }
    body_ += bytes;
}

void HttpWire::finish(End end, const QString& text) {
    if (end_ != End::running)
        return;
    end_ = end;
    errorText_ = text;
    in_.clear();
    request_.clear();
    if (end != End::done)
        body_.clear();
    if (socket_) {
        disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
    }
    postNotify();
}

void HttpWire::postNotify() {
    if (notifyPosted_)
        return;
    notifyPosted_ = true;
    QMetaObject::invokeMethod(this, &HttpWire::notify, Qt::QueuedConnection);
}

void HttpWire::notify() {
    notifyPosted_ = false;
    // Any handler may destroy us.
    QPointer<HttpWire> self(this);
    if (isConnected_ && !connectedEmitted_) {
        connectedEmitted_ = true;
        emit connected();
        if (!self)
            return;
    }
    if (isSent_ && !sentEmitted_) {
        sentEmitted_ = true;
        emit requestSent();
        if (!self)
            return;
    }
    if (headDone_ && !headEmitted_ && end_ != End::malformed && end_ != End::tooLarge) {
        headEmitted_ = true;
        emit headReceived();
        if (!self)
            return;
    }
    if (bodyTotal_ > bodyEmittedAt_) {
        bodyEmittedAt_ = bodyTotal_;
        emit bodyReceived();
        if (!self)
            return;
    }
    if (end_ != End::running && !finishedEmitted_) {
        finishedEmitted_ = true;
        emit finished();
    }
}

} // namespace orv
