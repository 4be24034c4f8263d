#pragma once

#include <QNetworkReply>
#include <QString>

namespace orv {

// A transport failure in words for people; never the URL or anything the peer sent.
QString transportErrorText(QNetworkReply::NetworkError error);

} // namespace orv
