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
constexpr qint64 socketBufferBytes = HttpWire::readBytes;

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

} // namespace

HttpWire::HttpWire(QObject* parent) : QObject(parent) {}

HttpWire::~HttpWire() = default;

void HttpWire::start(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
                     const QByteArray& body) {
    method_ = method;
    request_ = requestText(method, url, headers, body);
    const bool secure = url.scheme() == QLatin1String("https");
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    secure_ = secure;
    parser_.emplace(method, maxBody_, secure);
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
    if (finishedEmitted_)
        return;
    // An exchange that ended by itself keeps its end, but its awaiter learns it now: the owner
    // may be about to drop the exchange with the news still queued.
    finish(End::aborted, QStringLiteral("request cancelled"));
    // Whatever else was still to be told no longer matters.
    finishedEmitted_ = true;
    emit finished();
}

void HttpWire::onConnected() {
    if (end_ != End::running)
        return;
    if (!secure_)
        endWitness_.emplace(socket_->socketDescriptor());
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

int HttpWire::status() const {
    return parser_ ? parser_->status() : 0;
}

const HttpHeaders& HttpWire::headers() const {
    static const HttpHeaders none;
    return parser_ ? parser_->headers() : none;
}

qint64 HttpWire::bodyAvailable() const {
    return parser_ ? parser_->bodyAvailable() : 0;
}

QByteArray HttpWire::takeBody() {
    if (!parser_)
        return {};
    const bool wasPaused = isReadPaused();
    QByteArray body = parser_->takeBody();
    // Read on from the event loop: the taker is in the middle of its own work.
    if (wasPaused && !resumePosted_ && end_ == End::running) {
        resumePosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                resumePosted_ = false;
                onReadyRead();
            },
            Qt::QueuedConnection);
    }
    return body;
}

qint64 HttpWire::heldBytes() const {
    if (!parser_)
        return 0;
    return parser_->heldBytes() + parser_->bodyAvailable() +
           (socket_ && end_ == End::running ? socket_->bytesAvailable() : 0);
}

bool HttpWire::isReadPaused() const {
    return maxUnread_ && parser_->bodyAvailable() >= *maxUnread_;
}

void HttpWire::onReadyRead() {
    readSocket();
    postNotify();
}

void HttpWire::readSocket() {
    if (end_ != End::running)
        return;
    if (readBuffer_.isEmpty())
        readBuffer_.resize(readBytes);
    while (end_ == End::running && !isReadPaused()) {
        const qint64 got = socket_->read(readBuffer_.data(), readBytes);
        if (got <= 0)
            break;
        parser_->feed(QByteArrayView(readBuffer_.constData(), got));
        if (parser_->end() != HttpResponseParser::End::running) {
            endWithParser();
            return;
        }
    }
    // The peer's end counts once everything it sent before it was read.
    if (end_ != End::running || !peerEnded_ || socket_->bytesAvailable() > 0)
        return;
    if (!writing_) {
        finish(End::connectFailed, transportErrorText(QAbstractSocket::RemoteHostClosedError));
        return;
    }
    if (peerReset_)
        parser_->reset();
    else
        parser_->close();
    endWithParser();
}

void HttpWire::onDisconnected() {
    if (end_ != End::running || peerEnded_)
        return;
    peerEnded_ = true;
    // Asked now: once our last handle goes, so does the system's record of how it ended. Over
    // TLS a plain close proves nothing either way, and the parser relies on neither.
    peerReset_ = !secure_ && (!endWitness_ || endWitness_->wasReset());
    endWitness_.reset();
    onReadyRead();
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
    parser_->reset();
    endWithParser();
}

void HttpWire::endWithParser() {
    switch (parser_->end()) {
    case HttpResponseParser::End::running:
        return;
    case HttpResponseParser::End::done:
        finish(End::done, {});
        return;
    case HttpResponseParser::End::closed:
        finish(End::closed, parser_->errorText());
        return;
    case HttpResponseParser::End::malformed:
        finish(End::malformed, parser_->errorText());
        return;
    case HttpResponseParser::End::tooLarge:
        finish(End::tooLarge, parser_->errorText());
        return;
    case HttpResponseParser::End::aborted:
        finish(End::aborted, parser_->errorText());
        return;
    }
}

void HttpWire::finish(End end, const QString& text) {
    if (end_ != End::running)
        return;
    end_ = end;
    errorText_ = text;
    request_.clear();
    readBuffer_ = QByteArray();
    // The parser drops what it kept unless the answer is whole.
    if (parser_ && parser_->end() == HttpResponseParser::End::running)
        parser_->abort();
    endWitness_.reset();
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
    if (finishedEmitted_)
        return;
    // Any handler may destroy us.
    QPointer<HttpWire> self(this);
    if (isConnected_ && !connectedEmitted_) {
        connectedEmitted_ = true;
        emit connected();
        // A handler may also have ended the exchange: nothing follows finished().
        if (!self || finishedEmitted_)
            return;
    }
    if (isSent_ && !sentEmitted_) {
        sentEmitted_ = true;
        emit requestSent();
        if (!self || finishedEmitted_)
            return;
    }
    if (parser_ && parser_->hasHead() && !headEmitted_ && end_ != End::malformed &&
        end_ != End::tooLarge) {
        headEmitted_ = true;
        emit headReceived();
        if (!self || finishedEmitted_)
            return;
    }
    if (parser_ && parser_->bodyTotal() > bodyEmittedAt_) {
        bodyEmittedAt_ = parser_->bodyTotal();
        emit bodyReceived();
        if (!self || finishedEmitted_)
            return;
    }
    if (end_ != End::running && !finishedEmitted_) {
        finishedEmitted_ = true;
        emit finished();
    }
}

} // namespace orv
