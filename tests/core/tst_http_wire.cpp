#include "core/http_client.h"
#include "core/http_wire.h"
#include "hostile_answers.h"
#include "test_main.h"
#include "tls_peer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using namespace orv;
using namespace orv::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(orv::HttpErrorKind)

namespace {

// A loopback peer that reads one request head and then sends exactly the bytes it was given,
// ending the connection as told: a clean close (over TLS without the closing alert), or a reset.
class HostilePeer : public QObject {
public:
    explicit HostilePeer(QTcpServer* server) : server_(server) {
        server_->setParent(this);
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                onConnection(socket);
        });
    }

    bool listen() { return server_->listen(QHostAddress::LocalHost); }
    QUrl url(const char* scheme = "http") const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/x")
                        .arg(QLatin1String(scheme), QString::number(server_->serverPort())));
    }
    void answerWith(const QByteArray& raw, PeerEnding ending) {
        answer_ = raw;
        ending_ = ending;
    }
    QTcpSocket* connection() const { return connection_; }
    qint64 written() const { return written_; }

    // Writes `total` bytes of 'b' as fast as the connection takes them, a little at a time,
    // then ends the connection as told.
    void pour(qint64 total, PeerEnding then = PeerEnding::keepOpen) {
        toPour_ = total;
        endAfterPour_ = then;
        pourMore();
    }

private:
    static constexpr qint64 pourStep = 256 * 1024;

    void onConnection(QTcpSocket* socket) {
        connection_ = socket;
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            if (request->contains("\r\n\r\n"))
                return;
            *request += socket->readAll();
            if (request->contains("\r\n\r\n"))
                answer(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pourMore(); });
    }

    void answer(QTcpSocket* socket) {
        socket->write(answer_);
        written_ += answer_.size();
        if (ending_ != PeerEnding::keepOpen)
            endWhenDelivered(socket);
    }

    // The answer must have left for the other side before the end; before a reset, which would
    // drop what is still on its way, it must have arrived.
    void endWhenDelivered(QTcpSocket* socket) {
        auto* ssl = qobject_cast<QSslSocket*>(socket);
        int unacknowledged = 0;
        ::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &unacknowledged);
        if (socket->bytesToWrite() > 0 || (ssl && ssl->encryptedBytesToWrite() > 0) ||
            (ending_ == PeerEnding::reset && unacknowledged > 0)) {
            QTimer::singleShot(1, this, [this, socket = QPointer(socket)] {
                if (socket)
                    endWhenDelivered(socket);
            });
            return;
        }
        const int fd = int(socket->socketDescriptor());
        if (ending_ == PeerEnding::reset) {
            // A zero linger time makes the close a reset.
            const linger now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket->abort();
        } else {
            // The end of the stream and nothing else: over TLS, no closing alert before it.
            ::shutdown(fd, SHUT_WR);
        }
    }

    void pourMore() {
        if (!connection_ || toPour_ <= 0 || connection_->bytesToWrite() >= pourStep)
            return;
        const qint64 step = qMin(pourStep, toPour_);
        connection_->write(QByteArray(step, 'b'));
        toPour_ -= step;
        written_ += step;
        if (toPour_ == 0 && endAfterPour_ != PeerEnding::keepOpen) {
            ending_ = endAfterPour_;
            endWhenDelivered(connection_);
        }
    }

    QTcpServer* server_;
    QPointer<QTcpSocket> connection_;
    QByteArray answer_;
    PeerEnding ending_ = PeerEnding::keepOpen;
    qint64 written_ = 0;
    qint64 toPour_ = 0;
    PeerEnding endAfterPour_ = PeerEnding::keepOpen;
};

HttpErrorKind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError& e) {
        return e.kind();
    }
    return HttpErrorKind::unknown;
}

} // namespace

class TestHttpWire : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    // Our exchanges trust the test authority, as they would a camera's.
    void initTestCase() { trustTestAuthority(); }

    void hostileAnswers_data() { addHostileAnswers(); }
    void hostileAnswers() {
        QFETCH(QByteArray, raw);
        QFETCH(PeerEnding, ending);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(HttpErrorKind, kind);
        HostilePeer peer(new QTcpServer);
        peer.answerWith(raw, ending);
        QVERIFY(peer.listen());
        HttpClient client(clock);
        HttpRequest request = HttpRequest::get(peer.url());
        request.maxBodyBytes = 1024 * 1024;
        if (status > 0) {
            const HttpResponse response = run(clock, client.send(request));
            QCOMPARE(response.status, status);
            QCOMPARE(response.body, body);
        } else {
            QCOMPARE(kindOf([&] { run(clock, client.send(request)); }), kind);
        }
    }

    // A download read to the connection's end is kept only when the connection ended cleanly.
    void downloadCutByAResetIsNotSaved_data() {
        QTest::addColumn<PeerEnding>("ending");
        QTest::newRow("clean end") << PeerEnding::close;
        QTest::newRow("reset") << PeerEnding::reset;
    }
    void downloadCutByAResetIsNotSaved() {
        QFETCH(PeerEnding, ending);
        const QByteArray picture(3000, 'j');
        HostilePeer peer(new QTcpServer);
        peer.answerWith("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + picture, ending);
        QVERIFY(peer.listen());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("snapshot.jpeg"));
        HttpClient client(clock);
        if (ending == PeerEnding::reset) {
            QCOMPARE(
                kindOf([&] { run(clock, client.download(HttpRequest::get(peer.url()), path)); }),
                HttpErrorKind::connectionClosed);
            QVERIFY(!QFile::exists(path));
            return;
        }
        run(clock, client.download(HttpRequest::get(peer.url()), path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), picture);
    }

    // The peer closes TCP without TLS's closing alert: only a framed answer can be whole.
    void secureAnswerCutByAPlainClose_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::newRow("no framing")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\n7 bytes") << HttpErrorKind::badResponse;
        QTest::newRow("length cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n7 bytes")
            << HttpErrorKind::connectionClosed;
        QTest::newRow("chunked cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n7 bytes\r\n")
            << HttpErrorKind::connectionClosed;
        QTest::newRow("whole") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n7 bytes")
                               << HttpErrorKind::unknown;
    }
    void secureAnswerCutByAPlainClose() {
        QFETCH(QByteArray, raw);
        QFETCH(HttpErrorKind, kind);
        auto* server = new QSslServer;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(testCertificate(QStringLiteral("loopback")));
        configuration.setPrivateKey(testKey());
        server->setSslConfiguration(configuration);
        HostilePeer peer(server);
        peer.answerWith(raw, PeerEnding::close);
        QVERIFY(peer.listen());
        HttpClient client(clock);
        const auto send = [&] {
            return run(clock, client.send(HttpRequest::get(peer.url("https"))));
        };
        if (kind == HttpErrorKind::unknown)
            QCOMPARE(send().body, QByteArray("7 bytes"));
        else
            QCOMPARE(kindOf([&] { send(); }), kind);
    }

    // A peer that never ends its line costs no more than the line's bound, measured in bytes
    // the exchange keeps while the peer goes on sending.
    void endlessLineKeepsMemoryBounded_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("after chunk data")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nX")
            << int(HttpWire::End::malformed);
        QTest::newRow("header") << QByteArray("HTTP/1.1 200 OK\r\nX: ")
                                << int(HttpWire::End::tooLarge);
    }
    void endlessLineKeepsMemoryBounded() {
        QFETCH(QByteArray, start);
        QFETCH(int, end);
        HostilePeer peer(new QTcpServer);
        peer.answerWith(start, PeerEnding::keepOpen);
        QVERIFY(peer.listen());
        HttpWire wire;
        wire.setMaxBody(256 * 1024);
        wire.start("GET", peer.url(), {}, {});
        QVERIFY(settleUnless(5000, [&] { return peer.connection() && peer.written() > 0; }));
        peer.pour(16 * 1024 * 1024);
        qint64 mostHeld = 0;
        settleUnless(10000, [&] {
            mostHeld = qMax(mostHeld, wire.heldBytes());
            return wire.end() != HttpWire::End::running;
        });
        QCOMPARE(int(wire.end()), end);
        QVERIFY2(mostHeld <= HttpWire::maxHeadBytes + HttpWire::readBytes,
                 qPrintable(QString::number(mostHeld)));
        QCOMPARE(wire.heldBytes(), 0);
    }

    // A reader that takes nothing makes the exchange stop reading: TCP then holds the sender
    // back, and what the exchange keeps stays flat however much the peer has to send.
    void slowStreamReaderKeepsMemoryFlat_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<PeerEnding>("ending");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 33554432\r\n\r\n")
                                << PeerEnding::keepOpen;
        // The peer's end comes while the exchange still leaves bytes in the socket.
        QTest::newRow("to the end") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << PeerEnding::close;
    }
    void slowStreamReaderKeepsMemoryFlat() {
        QFETCH(QByteArray, head);
        QFETCH(PeerEnding, ending);
        constexpr qint64 total = 32 * 1024 * 1024;
        HostilePeer peer(new QTcpServer);
        peer.answerWith(head, PeerEnding::keepOpen);
        QVERIFY(peer.listen());
        HttpWire wire;
        wire.setMaxUnread(HttpClient::maxUnreadStreamBytes);
        wire.start("GET", peer.url(), {}, {});
        QVERIFY(settleUnless(5000, [&] { return wire.hasHead(); }));
        peer.pour(total, ending);
        const qint64 bound = HttpClient::maxUnreadStreamBytes + 2 * HttpWire::readBytes;
        qint64 mostHeld = 0;
        // Until every buffer on the way is full and the sender is held back.
        qint64 writtenBefore = -1;
        for (int round = 0; round < 100 && peer.written() != writtenBefore; ++round) {
            writtenBefore = peer.written();
            settle(50);
            mostHeld = qMax(mostHeld, wire.heldBytes());
        }
        QCOMPARE(peer.written(), writtenBefore);
        QVERIFY2(peer.written() < total, qPrintable(QString::number(peer.written())));
        QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));

        qint64 received = 0;
        QElapsedTimer draining;
        draining.start();
        const auto drained = [&] {
            mostHeld = qMax(mostHeld, wire.heldBytes());
            received += wire.takeBody().size();
            return wire.end() != HttpWire::End::running && wire.bodyAvailable() == 0;
        };
        while (!settleUnless(50, drained) && draining.elapsed() < 60000) {
        }
        QCOMPARE(wire.end(), HttpWire::End::done);
        QCOMPARE(received, total);
        QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));
    }

    // A stream closed while the socket's news is still queued for the owner: nothing is told
    // after the end, and no time limit starts again.
    void nothingAfterFinished() {
        HostilePeer peer(new QTcpServer);
        peer.answerWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n",
                        PeerEnding::keepOpen);
        QVERIFY(peer.listen());
        HttpClient client(clock);
        auto stream = run(clock, client.openStream(HttpRequest::get(peer.url()), 45s));
        auto* socket = client.findChild<QAbstractSocket*>();
        QVERIFY(socket);
        auto* wire = qobject_cast<HttpWire*>(socket->parent());
        QVERIFY(wire);
        QStringList told;
        for (const auto& [name, signal] : {std::pair{"head", &HttpWire::headReceived},
                                           std::pair{"body", &HttpWire::bodyReceived},
                                           std::pair{"finished", &HttpWire::finished}})
            connect(wire, signal, this,
                    [&told, name = name] { told << QString::fromLatin1(name); });
        // Runs after the exchange has read the bytes and queued its news.
        connect(socket, &QAbstractSocket::readyRead, this, [&] { stream->close(); });
        peer.connection()->write("data: 1\n\n");
        settle(50);
        QCOMPARE(told, QStringList{"finished"});
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void abortInAHandlerEndsTheNews() {
        HostilePeer peer(new QTcpServer);
        peer.answerWith("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", PeerEnding::keepOpen);
        QVERIFY(peer.listen());
        HttpWire wire;
        wire.start("GET", peer.url(), {}, {});
        QStringList told;
        connect(&wire, &HttpWire::connected, this, [&] { told << "connected"; });
        connect(&wire, &HttpWire::requestSent, this, [&] {
            told << "sent";
            wire.abort();
        });
        connect(&wire, &HttpWire::headReceived, this, [&] { told << "head"; });
        connect(&wire, &HttpWire::bodyReceived, this, [&] { told << "body"; });
        connect(&wire, &HttpWire::finished, this, [&] { told << "finished"; });
        QVERIFY(settleUnless(5000, [&] { return wire.isFinished(); }));
        settle(50);
        QCOMPARE(told, (QStringList{"connected", "sent", "finished"}));
        QCOMPARE(wire.end(), HttpWire::End::aborted);
    }
};

ORV_TEST_MAIN(TestHttpWire)
#include "tst_http_wire.moc"
