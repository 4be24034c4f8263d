/*
 * Winsock version of the same calls. Lengths are clamped to int because Winsock takes int sizes,
 * and failures are read through SOCKET_ERROR and WSAGetLastError. There is no kernel copy, segment
 * holding or acknowledged count: those fail, do nothing or give empty.
 */
#include "socket_io.h"

#include <QFile>
#include <climits>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace orv::socketio {

namespace {

QString errorText(int error) {
    wchar_t* text = nullptr;
    // The system allocates the text. LocalFree releases it and does nothing when the lookup failed
    // and left it null.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // System messages end with a line break, hence trimmed. An unknown code gives "error N".
    const QString message =
        text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return message;
}

IoResult fromCall(int result) {
    if (result != SOCKET_ERROR)
        return {IoResult::ok, result, {}};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return {IoResult::wouldBlock, 0, {}};
    return {IoResult::failed, 0, errorText(error)};
}

SOCKET socketOf(Descriptor descriptor) {
    return SOCKET(descriptor);
}

} // namespace

bool hasKernelCopy() {
    return false;
}

void makeNonBlocking(Descriptor descriptor) {
    u_long on = 1;
    ioctlsocket(socketOf(descriptor), FIONBIO, &on);
}

QHostAddress peerAddress(Descriptor descriptor) {
    sockaddr_storage address{};
    int length = sizeof address;
    if (getpeername(socketOf(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

IoResult receive(Descriptor descriptor, char* data, qint64 size) {
    // A request above INT_MAX is cut to INT_MAX. For example, 3 GiB asked reads at most 2147483647
    // bytes, and the caller loops for the rest.
    const int n = recv(socketOf(descriptor), data, int(qMin<qint64>(size, INT_MAX)), 0);
    if (n == 0)
        return {IoResult::closed, 0, {}};
    return fromCall(n);
}

IoResult send(Descriptor descriptor, const char* data, qint64 size) {
    // No signal flag is needed because Winsock raises no SIGPIPE; the same clamp to INT_MAX
    // applies.
    return fromCall(::send(socketOf(descriptor), data, int(qMin<qint64>(size, INT_MAX)), 0));
}

IoResult sendFile(Descriptor, QFile&, qint64, qint64) {
    // Always fails, and hasKernelCopy returns false to tell callers so beforehand.
    return {IoResult::failed, 0, QStringLiteral("no kernel copy on this system")};
}

void holdPartialSegments(Descriptor, bool) {}

void shutdownSend(Descriptor descriptor) {
    shutdown(socketOf(descriptor), SD_SEND);
}

bool hasAcknowledgedCount() {
    return false;
}

std::optional<qint64> unacknowledged(Descriptor) {
    return std::nullopt;
}

QString pendingError(Descriptor descriptor) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socketOf(descriptor), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0 ||
        error == 0)
        return {};
    return errorText(error);
}

void close(Descriptor descriptor, bool abortive) {
    if (abortive) {
        const linger now{1, 0};
        setsockopt(socketOf(descriptor), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now),
                   sizeof now);
    }
    // closesocket rather than close, because a SOCKET is not a C runtime descriptor.
    closesocket(socketOf(descriptor));
}

} // namespace orv::socketio
