/*
 * Checks a camera host and builds plain HTTP URLs from host, port, path and query, refusing with
 * InvalidAddressError anything that fails the check.
 */
#include "url.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace orv {

bool isValidHost(const QString& host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    // An IP address passes only as IPv4 with exactly three dots, so IPv6 forms are refused.
    if (address.setAddress(host))
        return address.protocol() == QAbstractSocket::IPv4Protocol &&
               host.count(QLatin1Char('.')) == 3;
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = host;
    // One trailing dot of a fully qualified name is dropped; an empty label, as in "a..b", then
    // fails the label pattern.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& part : labels)
        if (!label.match(part).hasMatch())
            return false;
    // A name made of digits and dots only would be read as a (short-form) IPv4 address.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(name).hasMatch();
}

QUrl makeHttpUrl(const QString& host, int port, const QString& path, const QString& query) {
    if (!isValidHost(host))
        throw InvalidAddressError(QStringLiteral("invalid camera address"));
    if (!path.startsWith(QLatin1Char('/')))
        throw InvalidAddressError(QStringLiteral("invalid request path"));
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    if (port >= 0)
        url.setPort(port);
    url.setPath(path, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    // A StrictMode setter that refused its input leaves the URL invalid, which is caught here.
    if (!url.isValid())
        throw InvalidAddressError(QStringLiteral("invalid camera address"));
    return url;
}

} // namespace orv
