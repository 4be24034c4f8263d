#pragma once

#include "errors.h"

#include <QString>
#include <QUrl>

namespace orv {

// A camera address that cannot be a URL host: refused before anything is sent.
class InvalidAddressError : public Error {
public:
    using Error::Error;
};

// True for a dotted IPv4 address or a DNS host name (letters, digits, hyphens, dots). Anything
// else, such as a name from the network holding "/", "@", ":" or "?", could change the host or
// the path of the URL.
bool isValidHost(const QString& host);

// "http://" + host [+ ":" + port] + path [+ "?" + query], the host set through the URL's own
// host field. Throws InvalidAddressError for a host that isValidHost refuses or a path that does
// not start with "/". A port of -1 leaves it out (HTTP's default 80).
QUrl makeHttpUrl(const QString& host, int port, const QString& path, const QString& query = {});

} // namespace orv
