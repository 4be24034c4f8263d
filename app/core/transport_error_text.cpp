#include "transport_error_text.h"

namespace orv {

QString transportErrorText(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection failed: refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("connection failed: host not found");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by the peer");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("connection failed: timed out");
    default:
        return QStringLiteral("connection failed");
    }
}

} // namespace orv
