/*
 * Windows form of the witness: the socket is duplicated into this same process and its TCP state
 * is read through SIO_TCP_INFO; a failed duplicate or query counts as a reset.
 */
#include "socket_end_witness.h"

#include <mstcpip.h>
#include <windows.h>
#include <winsock2.h>

namespace orv {

namespace {

std::intptr_t duplicate(std::intptr_t descriptor) {
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(SOCKET(descriptor), GetCurrentProcessId(), &info) != 0)
        return std::intptr_t(INVALID_SOCKET);
    // The new socket is built from the protocol info, so it refers to the same connection as the
    // handle Qt holds.
    return std::intptr_t(WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                    &info, 0, WSA_FLAG_OVERLAPPED));
}

} // namespace

SocketEndWitness::SocketEndWitness(std::intptr_t descriptor) : handle_(duplicate(descriptor)) {}

SocketEndWitness::~SocketEndWitness() {
    if (SOCKET(handle_) != INVALID_SOCKET)
        closesocket(SOCKET(handle_));
}

bool SocketEndWitness::wasReset() const {
    if (SOCKET(handle_) == INVALID_SOCKET)
        return true;
    // Version 0 asks for the TCP_INFO_v0 layout that info has.
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    if (WSAIoctl(SOCKET(handle_), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                 &returned, nullptr, nullptr) != 0)
        return true;
    // The peer's end of stream leaves the connection waiting for ours; a reset closes it.
    return info.State != TCPSTATE_CLOSE_WAIT;
}

} // namespace orv
