#pragma once

#include <QString>
#include <QStringList>

namespace orv::cloudtext {

// Text a peer sent, fit for a message or a log line: control characters escaped as \uXXXX and
// cut after `limit` characters with "…".
QString fromPeer(const QString& text, int limit = 200);

// `text` with every occurrence of each non-empty credential replaced by "<withheld>".
QString withheld(QString text, const QStringList& credentials);

} // namespace orv::cloudtext
