/*
 * POSIX version of the socket calls. Each wraps one system call, repeats it when a signal
 * interrupts it, and maps the outcome to ok, wouldBlock, closed or failed. Kernel copy, segment
 * holding and the unacknowledged count exist only on Linux; elsewhere they fail, do nothing or
 * give empty.
 */
#include "socket_io.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/sendfile.h>
#endif

namespace orv::socketio {

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// errno is read straight after the call, before anything can overwrite it. EAGAIN and EWOULDBLOCK
// may be distinct values, so both mean wouldBlock.
IoResult fromCall(qint64 result) {
    if (result >= 0)
        return {IoResult::ok, result, {}};
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {IoResult::wouldBlock, 0, {}};
    return {IoResult::failed, 0, errorText(errno)};
}

} // namespace

bool hasKernelCopy() {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

void makeNonBlocking(Descriptor descriptor) {
    // The current flags are read and O_NONBLOCK is added, so the other flags survive; a failing
    // fcntl is not reported.
    const int fd = int(descriptor);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

QHostAddress peerAddress(Descriptor descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // A peer address that cannot be read gives a null QHostAddress.
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

IoResult receive(Descriptor descriptor, char* data, qint64 size) {
    ssize_t n;
    do
        n = ::recv(int(descriptor), data, size_t(size), 0);
    while (n < 0 && errno == EINTR);
    // Zero bytes from recv means the peer's end of stream, not an error.
    if (n == 0)
        return {IoResult::closed, 0, {}};
    return fromCall(n);
}

IoResult send(Descriptor descriptor, const char* data, qint64 size) {
    // MSG_NOSIGNAL makes a write to a reset peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n;
    do
        n = ::send(int(descriptor), data, size_t(size), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return fromCall(n);
}

IoResult sendFile(Descriptor descriptor, QFile& file, qint64 offset, qint64 count) {
#ifdef Q_OS_LINUX
    // A reset peer raises no SIGPIPE here: Qt's socket layer ignores the signal process-wide.
    off_t at = off_t(offset);
    // sendfile advances `at`, a local copy, so neither the caller's offset nor the file's own
    // position moves; the caller adds the returned count itself.
    ssize_t n;
    do
        n = ::sendfile(int(descriptor), file.handle(), &at, size_t(count));
    while (n < 0 && errno == EINTR);
    // Zero with a nonzero count means the file had no bytes left at that offset.
    if (n == 0)
        return {IoResult::closed, 0, {}};
    return fromCall(n);
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(count);
    return {IoResult::failed, 0, QStringLiteral("no kernel copy on this system")};
#endif
}

void holdPartialSegments(Descriptor descriptor, bool hold) {
#ifdef Q_OS_LINUX
    // TCP_CORK holds partial segments until it is released or a segment fills.
    const int on = hold ? 1 : 0;
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(hold);
#endif
}

void shutdownSend(Descriptor descriptor) {
    ::shutdown(int(descriptor), SHUT_WR);
}

bool hasAcknowledgedCount() {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

std::optional<qint64> unacknowledged(Descriptor descriptor) {
#ifdef Q_OS_LINUX
    int queued = 0;
    // SIOCOUTQ reports the bytes still held in the socket's send queue.
    if (::ioctl(int(descriptor), SIOCOUTQ, &queued) == 0)
        return queued;
#else
    Q_UNUSED(descriptor);
#endif
    return std::nullopt;
}

QString pendingError(Descriptor descriptor) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a second call gives empty.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0)
        return {};
    return errorText(error);
}

void close(Descriptor descriptor, bool abortive) {
    if (abortive) {
        // Linger on with a zero timeout makes close discard unsent data and send a reset.
        const linger now{1, 0};
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(int(descriptor));
}

} // namespace orv::socketio
