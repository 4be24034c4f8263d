#pragma once

#include <QHostAddress>
#include <optional>

namespace orv::sim {

// Starts a TCP connection from a source address of the caller's choosing, as another host of the
// network would make it: the socket, non-blocking and connecting in the background, or -1 when it
// could not be started. A receive buffer, when given, is set before the connection, so that the
// window the client offers has that size from the start.
int connectFrom(const QHostAddress& from, const QHostAddress& to, quint16 port,
                std::optional<int> receiveBuffer = std::nullopt);

} // namespace orv::sim
