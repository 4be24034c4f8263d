/*
 * Turns a socket error into fixed wording for people; five errors have their own text and every
 * other value falls to plain "connection failed".
 */
#include "transport_error_text.h"

namespace orv {

QString transportErrorText(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection failed: refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("connection failed: host not found");
    // The only case worded as the peer closing rather than as a failure.
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("connection closed by the peer");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("connection failed: timed out");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("connection failed: secure connection refused");
    default:
        return QStringLiteral("connection failed");
    }
}

} // namespace orv
