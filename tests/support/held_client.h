#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace orv::test {

// A TCP client from a loopback source address of the test's choosing, driven by hand: it sends
// what it is told (part of a request, a whole one, or nothing), keeps a small receive buffer and
// reads only when told. It stands for a host that holds a server's connection open or stops
// reading an answer. Nothing waits: the connection is made in the background, and every question
// is answered from the system's state at once.
class HeldClient {
public:
    HeldClient(const QHostAddress& from, const QHostAddress& to, quint16 port,
               int receiveBuffer = 4096);
    ~HeldClient();
    HeldClient(const HeldClient&) = delete;
    HeldClient& operator=(const HeldClient&) = delete;

    bool isConnected();
    // Reset, closed or refused by the server (or the connection could not be made).
    bool isClosed();
    // False when the system did not take all of it.
    bool send(const QByteArray& bytes);
    // Bytes that arrived and were not read.
    qint64 queued() const;
    // Reads and drops up to `max` bytes; how many there were.
    qint64 read(qint64 max);

private:
    int fd_ = -1;
    bool connected_ = false;
    bool failed_ = false;
};

} // namespace orv::test
