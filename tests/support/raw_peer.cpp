/*
 * Implements the misbehaving HTTP peer. Each accepted socket becomes a Connection that the peer
 * owns, and its bytes are gathered until the head and its declared body have arrived. Then the
 * request line is recorded and the mode's action is taken, once per connection. push later writes
 * only to answered sockets that are still connected. talkUntil alternates pushes, settling and
 * fake time steps.
 */
#include "raw_peer.h"

#include "sim_fixture.h"

#include <sys/socket.h>

namespace orv::test {

RawPeer::RawPeer(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {
    connect(&server_, &QTcpServer::newConnection, this, &RawPeer::onConnection);
}

RawPeer::~RawPeer() {
    // The socket pointer reads null once Qt deleted the socket, so it is aborted only while it
    // exists; deleting a null pointer does nothing.
    for (Connection* connection : connections_) {
        if (connection->socket)
            connection->socket->abort();
        delete connection->socket;
        delete connection;
    }
}

bool RawPeer::listen(const QHostAddress& address, quint16 port) {
    // Any address that is not loopback is refused without trying to listen.
    if (!address.isLoopback())
        return false;
    return server_.listen(address, port);
}

bool RawPeer::listenAsCamera() {
    // Up to 20 fresh loopback addresses on the camera port, in case one cannot be bound.
    for (int tries = 0; tries < 20; ++tries)
        if (listen(freshLoopback(), cameraPort()))
            return true;
    return false;
}

void RawPeer::push(const QByteArray& bytes) {
    for (Connection* connection : connections_)
        if (connection->socket && connection->answered &&
            connection->socket->state() == QAbstractSocket::ConnectedState) {
            connection->socket->write(bytes);
            // The count grows per connection written to: 10 bytes pushed to two connections add
            // 20.
            pushed_ += bytes.size();
        }
}

int RawPeer::openConnections() const {
    int open = 0;
    for (const Connection* connection : connections_)
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

void RawPeer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Taken from the server's ownership; the destructor deletes it, and the QPointer in
        // Connection notices if it goes earlier.
        socket->setParent(nullptr);
        auto* connection = new Connection{socket, {}, false};
        connections_.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onData(connection); });
    }
}

void RawPeer::onData(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    // After the answer, further data is left unread.
    if (!socket || connection->answered)
        return;
    connection->in += socket->readAll();
    const qsizetype endOfHead = connection->in.indexOf("\r\n\r\n");
    if (endOfHead < 0)
        return;
    qint64 length = 0;
    for (const QByteArray& line : connection->in.left(endOfHead).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // With the blank line starting at 100 and a length of 20, the peer waits for 124 bytes.
    if (connection->in.size() < endOfHead + 4 + length)
        return;
    // The first line up to its '\r', split at spaces; a missing word becomes empty.
    const QList<QByteArray> words = connection->in.left(connection->in.indexOf('\r')).split(' ');
    requests_.append(QString::fromLatin1(words.value(0) + ' ' + words.value(1)));
    connection->answered = true;

    switch (mode_) {
    case Mode::talk:
        // The head has no length, so whatever push sends later is the body.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
        break;
    case Mode::answer:
        socket->write(answer_);
        if (closeAfterAnswer_)
            socket->disconnectFromHost();
        break;
    case Mode::closeAfterRequest:
        socket->disconnectFromHost();
        break;
    case Mode::resetAfterRequest: {
        // A zero linger time makes the close a reset.
        const linger now{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket->abort();
        break;
    }
    }
}

bool talkUntil(FakeClock& clock, RawPeer& peer, const QByteArray& chunk, Duration step,
               const std::function<bool()>& done, Duration limit) {
    const Duration started = clock.elapsed();
    // done is checked before every push. A settle that sees done ends the loop at once and returns
    // true. Only more than `limit` of fake time since the start gives false.
    while (!done()) {
        if (clock.elapsed() - started > limit)
            return false;
        peer.push(chunk);
        if (settleUnless(5, done))
            break;
        clock.advance(step);
    }
    return true;
}

} // namespace orv::test
