#pragma once

#include <QAbstractSocket>
#include <QString>

namespace orv {

// A transport failure in words for people; never the URL or anything the peer sent.
QString transportErrorText(QAbstractSocket::SocketError error);

} // namespace orv
