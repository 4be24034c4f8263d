#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <optional>

class QFile;

// Non-blocking calls on an accepted TCP descriptor, for the firmware server. It keeps the
// descriptor to itself rather than in a QTcpSocket because it must tell a client's half-close
// (the answer still goes out) from a reset (the download failed), and ask the system how much of
// what it sent the client has acknowledged; QTcpSocket closes on both and tells neither.
namespace orv::socketio {

using Descriptor = qintptr;

struct IoResult {
    enum Kind { ok, wouldBlock, closed, failed };
    Kind kind = ok;
    qint64 bytes = 0;
    QString error;
};

// Whether sendFile is there: the kernel copies file to socket itself.
bool hasKernelCopy();

void makeNonBlocking(Descriptor descriptor);
QHostAddress peerAddress(Descriptor descriptor);
// closed: the peer has sent its last byte (a close or a half-close).
IoResult receive(Descriptor descriptor, char* data, qint64 size);
IoResult send(Descriptor descriptor, const char* data, qint64 size);
// Up to `count` bytes of `file` from `offset`; closed when the file ended early.
IoResult sendFile(Descriptor descriptor, QFile& file, qint64 offset, qint64 count);
// While held, the system sends only full segments, whatever the size of each call; releasing
// sends what waits at once. Where the system has no such switch, nothing changes.
void holdPartialSegments(Descriptor descriptor, bool hold);
// Sends our end of the stream after the last byte.
void shutdownSend(Descriptor descriptor);
// Whether the system tells how much of what was sent the peer has acknowledged.
bool hasAcknowledgedCount();
// Bytes sent that the peer has not acknowledged yet; empty where the system cannot tell.
std::optional<qint64> unacknowledged(Descriptor descriptor);
// The error the connection ended with (a reset), or empty.
QString pendingError(Descriptor descriptor);
// With `abortive`, the peer gets a reset instead of the end of the stream.
void close(Descriptor descriptor, bool abortive);

} // namespace orv::socketio
