/*
 * Queries one SNTP server for the time and returns the local clock's reading corrected by the
 * measured offset. query splits the server text and refuses hosts the network guard disallows. It
 * then runs an Exchange, which starts a time-out timer and resolves the host unless it is a
 * literal address. The Exchange sends one 48-byte client packet from a fresh UDP socket and checks
 * the first reply from the asked address and port. Every path ends in finish, which stops the
 * timer, closes the socket and emits done; query waits for that signal only when the exchange has
 * not already finished.
 */
#include "sntp_client.h"

#include "core/network_guard.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <qcoro/qcorosignal.h>

namespace orv {

namespace {

constexpr qint64 ntpUnixEpochDelta = 2208988800LL; // seconds from 1900 to 1970
constexpr int packetSize = 48;

// NTP's 64-bit stamp: seconds since 1900 (modulo 2^32) and a 32-bit fraction.
quint64 toNtp(WallTime time) {
    // Splits the microsecond count into whole seconds and a non-negative remainder. Division
    // truncates toward zero, so -1 µs first gives 0 s and -1 µs, which is corrected to -1 s and
    // 999999 µs.
    const qint64 us = time.time_since_epoch().count();
    qint64 seconds = us / 1000000;
    qint64 micros = us % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    // The seconds are moved to the 1900 epoch and kept to 32 bits. The fraction counts units of
    // 2^-32 s, so 500000 µs becomes (500000 << 32) / 1000000 = 2^31.
    const quint64 high = quint64(seconds + ntpUnixEpochDelta) & 0xffffffffULL;
    const quint64 fraction = (quint64(micros) << 32) / 1000000;
    return (high << 32) | fraction;
}

// Differences of stamps taken modulo 2^64 stay right across the 2036 roll-over.
std::chrono::microseconds stampDifference(quint64 later, quint64 earlier) {
    // Reading the wrapped unsigned difference as signed gives a negative span when `later` is
    // really earlier. The 128-bit product keeps the multiply by 10^6 from overflowing before the
    // shift turns 2^-32 s units into microseconds, so 2^31 gives 500000 µs.
    const auto fixed = static_cast<qint64>(later - earlier);
    return std::chrono::microseconds(
        static_cast<qint64>((static_cast<__int128>(fixed) * 1000000) >> 32));
}

quint64 stampAt(const QByteArray& packet, int offset) {
    return qFromBigEndian<quint64>(packet.constData() + offset);
}

struct ServerName {
    QString host;
    quint16 port = SntpClient::defaultPort;
};

// Text with two or more colons and no brackets is taken whole as an IPv6 host on the default port.
// A missing "]", text after "]" that does not start with ":", a port outside 1..65535 or an empty
// host throws SntpError. Example: "[::1]:1230" gives host "::1" and port 1230.
ServerName splitServer(const QString& server) {
    ServerName name;
    QString portText;
    if (server.startsWith(QLatin1Char('['))) {
        const qsizetype close = server.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw SntpError(QStringLiteral("bad time server name: ") + server);
        name.host = server.mid(1, close - 1);
        const QString rest = server.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                throw SntpError(QStringLiteral("bad time server name: ") + server);
            portText = rest.mid(1);
        }
    } else if (server.count(QLatin1Char(':')) == 1) {
        name.host = server.section(QLatin1Char(':'), 0, 0);
        portText = server.section(QLatin1Char(':'), 1);
    } else {
        name.host = server;
    }
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw SntpError(QStringLiteral("bad time server name: ") + server);
        name.port = quint16(port);
    }
    if (name.host.isEmpty())
        throw SntpError(QStringLiteral("bad time server name: ") + server);
    return name;
}

// One request and its answer; `done` is emitted once, on success, failure or time-out.
class Exchange : public QObject {
    Q_OBJECT
public:
    Exchange(Clock& clock, ServerName server) : clock_(clock), server_(std::move(server)) {}

    // An exchange destroyed while a look-up is pending cancels that look-up.
    ~Exchange() override {
        if (lookupId_ >= 0)
            QHostInfo::abortHostLookup(lookupId_);
    }

    void start() {
        // The timer starts before the look-up, so one time-out covers resolving, sending and
        // waiting for the answer.
        timer_ = clock_.createTimer(this);
        connect(timer_.get(), &ClockTimer::timeout, this,
                [this] { fail(QStringLiteral("no answer within 3 s")); });
        timer_->start(SntpClient::timeout);
        QHostAddress literal;
        // A literal address skips the resolver. send may then fail at once, so done can be emitted
        // before start returns.
        if (literal.setAddress(server_.host)) {
            send(literal);
            return;
        }
        lookupId_ = QHostInfo::lookupHost(server_.host, this, [this](const QHostInfo& info) {
            lookupId_ = -1;
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                fail(QStringLiteral("cannot look up ") + server_.host);
                return;
            }
            // Only the first resolved address is tried.
            send(info.addresses().constFirst());
        });
    }

    bool finished() const { return finished_; }
    const QString& error() const { return error_; }
    WallTime result() const { return result_; }

signals:
    void done();

private:
    void send(const QHostAddress& address) {
        // The time-out can fire while the look-up is still running; its late result is then
        // dropped here.
        if (finished_)
            return;
        if (!netguard::isAllowed(address)) {
            fail(netguard::refusalMessage());
            return;
        }
        address_ = address;
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        // The socket is bound to the wildcard address of the target's family, on a port the system
        // picks.
        if (!socket_.bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
            fail(QStringLiteral("cannot open a socket: ") + socket_.errorString());
            return;
        }
        connect(&socket_, &QUdpSocket::readyRead, this, &Exchange::receive);
        QByteArray packet(packetSize, '\0');
        packet[0] = char(0x23); // no leap warning, version 4, client
        // The transmit stamp written at offset 40 is remembered for two uses. The server must echo
        // it as the originate stamp, and it is T1 in the offset formula.
        sentAt_ = clock_.now();
        sentStamp_ = toNtp(sentAt_);
        qToBigEndian(sentStamp_, packet.data() + 40);
        if (socket_.writeDatagram(packet, address_, server_.port) != packet.size())
            fail(QStringLiteral("cannot send: ") + socket_.errorString());
    }

    void receive() {
        // finished_ ends the loop after the first datagram that finishes the exchange, whether it
        // succeeds or fails.
        while (!finished_ && socket_.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket_.receiveDatagram();
            // Anyone can send us a datagram; only the server asked can answer.
            if (!datagram.senderAddress().isEqual(address_, QHostAddress::TolerantConversion) ||
                datagram.senderPort() != server_.port)
                continue;
            answer(datagram.data());
        }
    }

    void answer(const QByteArray& packet) {
        // The arrival time is read before any check, so the checks add nothing to the measured
        // round trip.
        const WallTime receivedAt = clock_.now();
        if (packet.size() < packetSize) {
            fail(QStringLiteral("short answer"));
            return;
        }
        // Mode is the low three bits of the first byte. The stamps sit at 24 (originate), 32
        // (server receive) and 40 (server transmit).
        const int mode = packet[0] & 0x07;
        const int stratum = quint8(packet[1]);
        const quint64 originate = stampAt(packet, 24);
        const quint64 received = stampAt(packet, 32);
        const quint64 transmitted = stampAt(packet, 40);
        if (mode != 4) {
            fail(QStringLiteral("not a server answer (mode %1)").arg(mode));
            return;
        }
        if (stratum == 0) {
            fail(QStringLiteral("unsynchronised server (stratum 0)"));
            return;
        }
        if (transmitted == 0) {
            fail(QStringLiteral("answer without transmit time"));
            return;
        }
        if (originate != sentStamp_) {
            fail(QStringLiteral("answer to another request"));
            return;
        }
        const quint64 receivedStamp = toNtp(receivedAt);
        // Offset = ((T2 - T1) + (T3 - T4)) / 2. Example: sent at 10.000 s, received by the server
        // at 10.600, sent back at 10.601 and arriving at 10.002 gives (0.600 + 0.599) / 2 = 0.5995
        // s, so the result is 10.6015 s.
        const auto offset =
            (stampDifference(received, sentStamp_) + stampDifference(transmitted, receivedStamp)) /
            2;
        result_ = receivedAt + offset;
        finish();
    }

    void fail(const QString& message) {
        if (finished_)
            return;
        // An empty message still leaves error_ non-empty, because query tells success from failure
        // by an empty error.
        error_ = message.isEmpty() ? QStringLiteral("failed") : message;
        finish();
    }

    void finish() {
        finished_ = true;
        // finish runs once. fail and send check finished_ first, and answer is reached only while
        // finished_ is false.
        timer_->stop();
        socket_.close();
        emit done();
    }

    Clock& clock_;
    ServerName server_;
    std::unique_ptr<ClockTimer> timer_;
    QUdpSocket socket_;
    QHostAddress address_;
    int lookupId_ = -1;
    WallTime sentAt_;
    quint64 sentStamp_ = 0;
    bool finished_ = false;
    QString error_;
    WallTime result_;
};

struct DeleteLater {
    // Deletion waits for the event loop, after the done emission that resumed the coroutine has
    // returned.
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

QCoro::Task<WallTime> SntpClient::query(QString server) {
    const ServerName name = splitServer(server);
    // A name would be looked up through the system's resolver, outside loopback.
    if (!netguard::isAllowedHost(name.host))
        throw SntpError(netguard::refusalMessage());
    // The exchange resumes us from inside its own signal, so it must outlive this frame's end.
    std::unique_ptr<Exchange, DeleteLater> exchange(new Exchange(clock_, name));
    exchange->start();
    // A refused address, or a failed bind or send on a literal address, finishes the exchange
    // inside start. Awaiting done then would wait for a signal already emitted.
    if (!exchange->finished())
        co_await qCoro(exchange.get(), &Exchange::done);
    // A successful exchange leaves error_ empty and result_ set.
    if (!exchange->error().isEmpty())
        throw SntpError(server + QStringLiteral(": ") + exchange->error());
    co_return exchange->result();
}

} // namespace orv

#include "sntp_client.moc"
