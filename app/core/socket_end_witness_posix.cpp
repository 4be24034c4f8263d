#include "socket_end_witness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv {

SocketEndWitness::SocketEndWitness(std::intptr_t descriptor)
    : handle_(descriptor >= 0 ? ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0) : -1) {}

SocketEndWitness::~SocketEndWitness() {
    if (handle_ >= 0)
        ::close(int(handle_));
}

bool SocketEndWitness::wasReset() const {
#ifdef __linux__
    if (handle_ < 0)
        return true;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(int(handle_), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return true;
    // The peer's end of stream leaves the connection waiting for ours; a reset closes it.
    return info.tcpi_state != TCP_CLOSE_WAIT;
#else
    return true;
#endif
}

} // namespace orv
