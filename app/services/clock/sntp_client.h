#pragma once

#include "core/clock.h"
#include "core/errors.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orv {

// A time server that could not be looked up, did not answer in time or answered unusably.
class SntpError : public Error {
public:
    using Error::Error;
};

// Asks one SNTP server for the time. An answer counts only when it comes from the address and
// port asked, says it is a server's (mode 4) with a non-zero stratum and transmit time, and
// carries our own transmit stamp as its originate stamp; anything else fails the query.
class SntpClient {
public:
    static constexpr Duration timeout{3000};
    static constexpr quint16 defaultPort = 123;

    explicit SntpClient(Clock& clock) : clock_(clock) {}

    // `server` is "host", "host:port" or "[v6]:port". The look-up and the answer share the one
    // time-out. Gives the clock's current time corrected by the server's answer; throws
    // SntpError.
    QCoro::Task<WallTime> query(QString server);

private:
    Clock& clock_;
};

} // namespace orv
