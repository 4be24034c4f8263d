#pragma once

#include <QHostAddress>
#include <QString>

namespace orv::netguard {

// When on, every destination outside 127.0.0.0/8 and ::1 is refused before anything is sent.
// Test executables always turn it on; the program turns it on in lab mode.
void setLoopbackOnly(bool on);
bool loopbackOnly();

bool isAllowed(const QHostAddress& address);
// A host as it stands in a URL: an address literal, "localhost", or a name. Names other than
// "localhost" are refused while the guard is on, since their address is not known before the
// lookup.
bool isAllowedHost(const QString& host);

QString refusalMessage();

} // namespace orv::netguard
