/*
 * Holds one process-wide switch, off until set, and checks destinations against it: while off
 * everything passes; while on only loopback addresses pass, plus "localhost" in any case for host
 * texts.
 */
#include "network_guard.h"

namespace orv::netguard {

namespace {
bool guardOn = false;
}

void setLoopbackOnly(bool on) {
    guardOn = on;
}

bool loopbackOnly() {
    return guardOn;
}

bool isAllowed(const QHostAddress& address) {
    if (!guardOn)
        return true;
    return address.isLoopback();
}

bool isAllowedHost(const QString& host) {
    if (!guardOn)
        return true;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // A name fails setAddress, so any host other than "localhost" that is not an address literal
    // is refused.
    return address.setAddress(host) && address.isLoopback();
}

QString refusalMessage() {
    return QStringLiteral("destination refused: only loopback addresses are allowed here");
}

} // namespace orv::netguard
