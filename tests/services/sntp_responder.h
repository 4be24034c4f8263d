/*
 * Scripts an SNTP server on loopback for the client tests: each `Mode` alters one field of an
 * otherwise valid 48-byte reply, or suppresses the reply. `answer` runs on every `readyRead`,
 * counts the request and builds the reply from the request's transmit timestamp and the fixed
 * `serverMs_`. A second socket lets the reply come from a port the client never asked.
 */
#pragma once

#include "core/clock.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

namespace orv::test {

// A time server on loopback that answers as scripted, for the SNTP client's tests.
class SntpResponder {
public:
    enum class Mode {
        good,
        wrongOriginate,
        stratumZero,
        clientMode,
        zeroTransmit,
        short_,
        silent,
        fromOtherPort
    };

    // `serverUnixMs` is the time the server tells; `at` a loopback address to listen on.
    explicit SntpResponder(Mode mode, qint64 serverUnixMs = 0,
                           const QHostAddress& at = QHostAddress(QHostAddress::LocalHost))
        : mode_(mode), serverMs_(serverUnixMs) {
        // Both sockets bind only when `at` is loopback, each to a port of the system's choosing.
        if (at.isLoopback()) {
            socket_.bind(at, 0);
            other_.bind(at, 0);
        }
        QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { answer(); });
    }

    QString name() const { return QStringLiteral("127.0.0.1:%1").arg(socket_.localPort()); }
    quint16 port() const { return socket_.localPort(); }
    int requests() const { return requests_; }
    void setMode(Mode mode) { mode_ = mode; }

private:
    // Converts Unix milliseconds to the 64-bit NTP format: seconds since 1900 in the upper half, a
    // binary fraction in the lower half. For 1500 ms the seconds are 1 + 2208988800 and the
    // fraction is (500 << 32) / 1000 = 0x80000000.
    static quint64 ntp(qint64 unixMs) {
        const quint64 seconds = quint64(unixMs / 1000 + 2208988800LL);
        const quint64 fraction = (quint64(unixMs % 1000) << 32) / 1000;
        return (seconds << 32) | fraction;
    }

    void answer() {
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram request = socket_.receiveDatagram();
            // Counted before the `silent` check, so ignored requests still show in `requests()`.
            ++requests_;
            if (mode_ == Mode::silent)
                continue;
            QByteArray packet(48, '\0');
            // Version 4 with mode 4 (server), or mode 3 (client) for `clientMode`.
            packet[0] = char(mode_ == Mode::clientMode ? 0x23 : 0x24);
            packet[1] = char(mode_ == Mode::stratumZero ? 0 : 2);
            // The request's transmit timestamp, echoed below as the reply's originate timestamp;
            // `wrongOriginate` flips its lowest bit.
            QByteArray originate = request.data().mid(40, 8);
            if (mode_ == Mode::wrongOriginate)
                originate[7] = char(originate[7] ^ 0x01);
            packet.replace(24, 8, originate);
            qToBigEndian(ntp(serverMs_), packet.data() + 32);
            if (mode_ != Mode::zeroTransmit)
                qToBigEndian(ntp(serverMs_), packet.data() + 40);
            // Cutting at 40 bytes drops the transmit timestamp entirely.
            if (mode_ == Mode::short_)
                packet.truncate(40);
            QUdpSocket& from = mode_ == Mode::fromOtherPort ? other_ : socket_;
            from.writeDatagram(packet, request.senderAddress(), request.senderPort());
        }
    }

    Mode mode_;
    qint64 serverMs_;
    QUdpSocket socket_;
    QUdpSocket other_;
    int requests_ = 0;
};

} // namespace orv::test
