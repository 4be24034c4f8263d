/*
 * Holds a raw TCP client socket made by connectFrom from a chosen local address. Connection, peer
 * close and received bytes are checked with non-blocking polls of zero timeout, and once the
 * socket is known to be connected or failed, that state is kept.
 */
#include "held_client.h"

#include "connect_from.h"

#include <QByteArray>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::test {

HeldClient::HeldClient(const QHostAddress& from, const QHostAddress& to, quint16 port,
                       int receiveBuffer) {
    fd_ = sim::connectFrom(from, to, port, receiveBuffer);
    failed_ = fd_ < 0;
}

HeldClient::~HeldClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool HeldClient::isConnected() {
    if (connected_ || failed_)
        return connected_;
    pollfd ready{fd_, POLLOUT, 0};
    // Not yet writable means the connect is still pending, so no decision is made yet.
    if (::poll(&ready, 1, 0) != 1)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    connected_ = error == 0;
    failed_ = error != 0;
    return connected_;
}

bool HeldClient::isClosed() {
    if (failed_)
        return true;
    pollfd ready{fd_, POLLRDHUP, 0};
    if (::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0)
        failed_ = true;
    return failed_;
}

bool HeldClient::send(const QByteArray& bytes) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. True only when
    // the whole buffer was taken.
    return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

qint64 HeldClient::queued() const {
    int waiting = 0;
    // FIONREAD gives the bytes waiting to be read, and a failed call gives 0.
    return ::ioctl(fd_, FIONREAD, &waiting) == 0 ? waiting : 0;
}

qint64 HeldClient::read(qint64 max) {
    QByteArray buffer(max, Qt::Uninitialized);
    const ssize_t got = ::recv(fd_, buffer.data(), size_t(max), 0);
    // The bytes are discarded and only the count is returned. End of stream or an error gives 0.
    return got > 0 ? got : 0;
}

} // namespace orv::test
