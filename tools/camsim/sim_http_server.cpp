/*
 * Implements a minimal HTTP/1.1 server for the simulator. accept() gives each new connection a
 * heap buffer and gathers bytes until the head, and any body stated by Content-Length, are
 * complete. It then parses them into a SimRequest and hands it, with a new SimResponder, to the
 * single handler_. The responder writes the status line and headers, then a body either all at
 * once or in pieces, and closes the connection. Every answer carries "Connection: close", and any
 * bytes after the first request on a connection are discarded.
 */
#include "sim_http_server.h"

#include <QTcpSocket>

namespace orv::sim {

namespace {

// These caps bound the request head and body; a request that goes past either one is aborted.
constexpr qsizetype maxHead = 16 * 1024;
constexpr qsizetype maxBody = 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed still get a reason phrase, "Status", so the status line keeps its three
        // parts.
        return "Status";
    }
}

} // namespace

QByteArray SimRequest::header(const QByteArray& name) const {
    // Returns the first header whose name matches in any case; an absent header and an empty one
    // both give an empty value.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The socket is the responder's parent, so the responder is deleted along with the connection.
// socket_ is a QPointer and becomes null once the socket is gone.
SimResponder::SimResponder(QTcpSocket* socket) : QObject(socket), socket_(socket) {
    connect(socket, &QTcpSocket::disconnected, this, &SimResponder::closed);
}

void SimResponder::send(int status, const QByteArray& contentType, const QByteArray& body,
                        const SimHeaders& extra) {
    SimHeaders headers = extra;
    // Content-Type comes first, then the extra headers, then Content-Length. An empty contentType
    // leaves Content-Type out.
    if (!contentType.isEmpty())
        headers.prepend({"Content-Type", contentType});
    headers.append({"Content-Length", QByteArray::number(body.size())});
    sendHead(status, headers);
    write(body);
    finish();
}

void SimResponder::sendHead(int status, const SimHeaders& headers) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // "Connection: close" always follows the caller's headers, since each connection carries only
    // one answer.
    head += "Connection: close\r\n\r\n";
    write(head);
}

void SimResponder::write(const QByteArray& bytes) {
    // Bytes written after the connection has closed are dropped.
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(bytes);
}

void SimResponder::finish() {
    // disconnectFromHost() waits for pending writes to be sent before closing, whereas closeNow()
    // discards them.
    if (socket_)
        socket_->disconnectFromHost();
}

void SimResponder::closeNow() {
    if (socket_)
        socket_->abort();
}

bool SimResponder::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

qint64 SimResponder::pendingBytes() const {
    return socket_ ? socket_->bytesToWrite() : 0;
}

SimHttpServer::SimHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &SimHttpServer::accept);
}

bool SimHttpServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void SimHttpServer::close() {
    server_.close();
}

void SimHttpServer::dropConnections() {
    // Accepted sockets are children of the listening server.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
        socket->abort();
}

void SimHttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Each socket deletes itself once it disconnects, which also deletes its responder and,
        // through destroyed, its buffer.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            // Once a request has been handled, any further bytes on the connection are read and
            // thrown away.
            if (socket->property("handled").toBool()) {
                socket->readAll();
                return;
            }
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (buffer->size() > maxHead)
                    socket->abort();
                return;
            }
            SimRequest request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            // The request line needs at least a method, a target and a version; anything shorter
            // aborts the connection.
            if (first.size() < 3) {
                socket->abort();
                return;
            }
            request.method = first[0];
            request.target = first[1];
            const qsizetype q = request.target.indexOf('?');
            request.path = q < 0 ? request.target : request.target.left(q);
            request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Header lines without a colon, or with an empty name, are skipped.
                if (colon > 0)
                    request.headers.append(
                        {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            bool ok = false;
            // A missing or unparsable Content-Length means no body. A negative length, or one over
            // 1 MiB, aborts the connection.
            const qsizetype length = request.header("Content-Length").toLongLong(&ok);
            if (ok && (length < 0 || length > maxBody)) {
                socket->abort();
                return;
            }
            // For example, a head ending at 100 with Content-Length 20 needs 124 buffered bytes.
            const qsizetype total = headEnd + 4 + (ok ? length : 0);
            if (buffer->size() < total)
                return;
            request.body = buffer->mid(headEnd + 4, ok ? length : 0);
            request.raw = buffer->left(total);
            // Marked as handled before the handler runs, so bytes that arrive later are never
            // parsed as a second request.
            socket->setProperty("handled", true);
            auto* responder = new SimResponder(socket);
            if (handler_)
                handler_(request, responder);
            else
                responder->send(404, "text/plain", "no handler");
        });
    }
}

} // namespace orv::sim
