/*
 * Opens a non-blocking IPv4 TCP socket, binds it to a chosen source address and starts connecting,
 * returning the descriptor, or -1 after closing the socket when any step fails.
 */
#include "connect_from.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::sim {

namespace {

sockaddr_in socketAddress(const QHostAddress& address, quint16 port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(address.toIPv4Address());
    return out;
}

} // namespace

int connectFrom(const QHostAddress& from, const QHostAddress& to, quint16 port,
                std::optional<int> receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &*receiveBuffer, sizeof *receiveBuffer);
    // Port 0 lets the kernel pick the source port.
    const sockaddr_in source = socketAddress(from, 0);
    const sockaddr_in target = socketAddress(to, port);
    // A non-blocking connect normally fails with EINPROGRESS while the handshake runs, so that
    // error still counts as started.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace orv::sim
