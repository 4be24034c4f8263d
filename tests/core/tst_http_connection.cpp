/*
 * Tests how HttpClient opens its connection and writes its request, with the exchange driven
 * through the fake clock so that limits are measured in clock time. A TLS peer's certificate is
 * checked against a test authority that is trusted once per run: a wrong-host or self-signed
 * certificate ends in badCertificate before any request is written. A stalled handshake must end
 * at the connect limit, whether that limit is set on the request or on the client. The application
 * proxy must never be used. A method, header name or header value that cannot be written safely
 * must be refused before any byte is sent, and this includes a client default header.
 */
#include "core/http_client.h"
#include "raw_peer.h"
#include "test_main.h"
#include "tls_peer.h"

#include <QNetworkProxy>

using namespace orv;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(orv::HttpErrorKind)

// How the exchange makes its connection and writes its request: the secure handshake under the
// connect limit and a refused certificate named as such, no proxy ever, and a request that
// cannot be written as given refused before anything goes out.
class TestHttpConnection : public QObject {
    Q_OBJECT

    test::FakeClock clock;

    // Runs the task to its end and returns the HttpError it throws. A task that finishes without
    // throwing yields an unknown-kind error with the message "no failure", so the caller's checks
    // of kind and message fail instead of passing silently.
    static HttpError failureOf(test::FakeClock& clock, QCoro::Task<HttpResponse>& task) {
        try {
            test::run(clock, task);
        } catch (const HttpError& error) {
            return error;
        }
        return HttpError(HttpErrorKind::unknown, QStringLiteral("no failure"));
    }

private slots:
    // Trusting the test authority before every test is what lets the "loopback" certificate
    // succeed, so the other rows fail only for their certificate's own fault.
    void initTestCase() { test::trustTestAuthority(); }
    // The application proxy is process-wide, so resetting it after each test keeps the proxy set
    // in applicationProxyIsPassedBy from reaching later tests, even when that test stops early on
    // a failed check.
    void cleanup() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void certificates_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("refusal");
        // The trusted one shows that the peer and the trust are sound, so the refusals below are
        // the certificates' own.
        QTest::newRow("trusted, for this host") << "loopback" << QString();
        QTest::newRow("trusted, for another host")
            << "other-host"
            << "certificate refused: issued for another host";
        QTest::newRow("self-signed") << "self-signed"
                                     << "certificate refused: self-signed";
    }
    void certificates() {
        QFETCH(QString, certificate);
        QFETCH(QString, refusal);
        test::TlsPeer peer(certificate);
        QVERIFY(peer.listenOnLoopback());
        HttpClient client(clock);
        auto task = client.send(HttpRequest::get(QUrl(peer.url("/x"))));
        // An empty refusal marks the row that must succeed, with the peer's "ok" body and exactly
        // one request.
        if (refusal.isEmpty()) {
            const HttpResponse response = test::run(clock, task);
            QCOMPARE(response.body, QByteArray("ok"));
            QCOMPARE(peer.requests(), 1);
            return;
        }
        const HttpError error = failureOf(clock, task);
        QCOMPARE(error.kind(), HttpErrorKind::badCertificate);
        QCOMPARE(error.message(), refusal);
        // One connection but no request shows the refusal came during the handshake, before the
        // request was written.
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(peer.requests(), 0);
    }

    void stalledHandshakeEndsAtTheConnectLimit_data() {
        QTest::addColumn<bool>("ownLimits");
        QTest::newRow("the request's limits") << true;
        QTest::newRow("the client's limits") << false;
    }
    void stalledHandshakeEndsAtTheConnectLimit() {
        QFETCH(bool, ownLimits);
        test::TlsPeer peer(QStringLiteral("loopback"));
        peer.setStalling(true);
        QVERIFY(peer.listenOnLoopback());
        HttpClient client(clock);
        HttpRequest request = HttpRequest::get(QUrl(peer.url("/x")));
        if (ownLimits) {
            request.connectTimeout = 1s;
            request.receiveTimeout = 2s;
        } else {
            client.setConnectTimeout(1s);
            client.setReceiveTimeout(2s);
        }
        // The total limit of 8s is kept above both the connect limit of 1s and the receive limit
        // of 2s, so only the connect limit can end the stall first.
        request.totalTimeout = 8s;
        const Duration before = clock.elapsed();
        auto task = client.send(request);
        // Waits until the peer has accepted the connection before the clock is run. The elapsed
        // time that follows then counts only the stalled handshake.
        QVERIFY(test::settleUnless(2000, [&] { return peer.connections() == 1; }));
        const HttpError error = failureOf(clock, task);
        QCOMPARE(error.kind(), HttpErrorKind::connectTimeout);
        // Exactly 1s of clock time passed. A receive-limit end would show 2s, and a total-limit
        // end would show 8s.
        QCOMPARE(clock.elapsed() - before, Duration(1s));
    }

    void applicationProxyIsPassedBy_data() {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain") << false;
        QTest::newRow("secure") << true;
    }
    void applicationProxyIsPassedBy() {
        QFETCH(bool, secure);
        test::RawPeer proxy(test::RawPeer::Mode::answer);
        // The proxy answers with the body "proxy" and the target answers "ok". A body of "ok"
        // therefore shows the request went direct.
        proxy.setAnswer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy", true);
        QVERIFY(proxy.listen(QHostAddress::LocalHost, 0));
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

        // Both peers are built, but only the one for the chosen scheme listens.
        test::TlsPeer securePeer(QStringLiteral("loopback"));
        test::RawPeer plainPeer(test::RawPeer::Mode::answer);
        plainPeer.setAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true);
        QUrl target;
        if (secure) {
            QVERIFY(securePeer.listenOnLoopback());
            target = QUrl(securePeer.url("/x"));
        } else {
            QVERIFY(plainPeer.listen(QHostAddress::LocalHost, 0));
            target = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(plainPeer.port()));
        }
        HttpClient client(clock);
        QCOMPARE(test::run(clock, client.send(HttpRequest::get(target))).body, QByteArray("ok"));
        // Gives any late bytes time to reach the proxy before its request list is checked.
        test::settle();
        // An empty list shows the proxy was never contacted, not even to tunnel the secure case.
        // On failure, the recorded lines are joined with '|' to show what reached it.
        QVERIFY2(proxy.requests().isEmpty(), qPrintable(proxy.requests().join(u'|')));
    }

    void requestsThatCannotBeWrittenAreRefused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("message");
        const QString badValue =
            QStringLiteral("request refused: the value of header X-Note holds a line break or NUL");
        const QString badName =
            QStringLiteral("request refused: a header name is not an HTTP token");
        const QString badMethod =
            QStringLiteral("request refused: the method is not an HTTP token");
        QTest::newRow("CR in a value") << QByteArray("GET") << QByteArray("X-Note")
                                       << QByteArray("a\rInjected: 1") << badValue;
        QTest::newRow("LF in a value") << QByteArray("GET") << QByteArray("X-Note")
                                       << QByteArray("a\nInjected: 1") << badValue;
        QTest::newRow("NUL in a value")
            << QByteArray("GET") << QByteArray("X-Note") << QByteArray("a\0b", 3) << badValue;
        QTest::newRow("CRLF in a name")
            << QByteArray("GET") << QByteArray("X\r\nInjected") << QByteArray("1") << badName;
        QTest::newRow("NUL in a name")
            << QByteArray("GET") << QByteArray("X\0Y", 3) << QByteArray("1") << badName;
        QTest::newRow("colon in a name")
            << QByteArray("GET") << QByteArray("X:Y") << QByteArray("1") << badName;
        QTest::newRow("empty name")
            << QByteArray("GET") << QByteArray() << QByteArray("1") << badName;
        // This method carries a whole request line and a header. Written as given, it would send a
        // second request, for /other.
        QTest::newRow("blank in the method")
            << QByteArray("GET /other HTTP/1.1\r\nX:") << QByteArray("X-Note") << QByteArray("1")
            << badMethod;
        QTest::newRow("empty method")
            << QByteArray() << QByteArray("X-Note") << QByteArray("1") << badMethod;
        QTest::newRow("NUL in the method")
            << QByteArray("GE\0T", 4) << QByteArray("X-Note") << QByteArray("1") << badMethod;
    }
    void requestsThatCannotBeWrittenAreRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QString, message);
        test::RawPeer peer(test::RawPeer::Mode::answer);
        peer.setAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        HttpClient client(clock);
        HttpRequest request =
            HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(peer.port())));
        request.method = method;
        request.headers.append(std::make_pair(name, value));
        auto task = client.send(request);
        // Refused within the call: no connection was even begun.
        QVERIFY(task.isReady());
        const HttpError error = failureOf(clock, task);
        // Every kind of bad input gives the unknown kind, and only the message tells which rule
        // was broken.
        QCOMPARE(error.kind(), HttpErrorKind::unknown);
        QCOMPARE(error.message(), message);
        // A stream is refused alike.
        QVERIFY_THROWS_EXCEPTION(HttpError, test::run(clock, client.openStream(request, 5s)));
        test::settle();
        // After both refusals, the peer recorded no request at all.
        QVERIFY(peer.requests().isEmpty());
    }

    void aDefaultHeaderIsHeldToTheSameRule() {
        test::RawPeer peer(test::RawPeer::Mode::answer);
        peer.setAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        HttpClient client(clock);
        // A default header with CRLF in its value makes every plain send throw, just as the
        // request's own header would.
        client.setDefaultHeader("X-Note", "a\r\nInjected: 1");
        const QUrl target(QStringLiteral("http://127.0.0.1:%1/x").arg(peer.port()));
        QVERIFY_THROWS_EXCEPTION(HttpError,
                                 test::run(clock, client.send(HttpRequest::get(target))));
        // The request's own header of that name replaces it, and the request goes.
        HttpRequest request = HttpRequest::get(target);
        // The lower-case name "x-note" replaces the default "X-Note", which shows names are
        // matched regardless of case; the request is then written.
        request.headers.append(std::make_pair(QByteArray("x-note"), QByteArray("fine")));
        QCOMPARE(test::run(clock, client.send(request)).status, 200);
        // The peer recorded exactly one request line, so the first, refused send wrote nothing.
        QCOMPARE(peer.requests(), QStringList{QStringLiteral("GET /x")});
    }
};

ORV_TEST_MAIN(TestHttpConnection)
#include "tst_http_connection.moc"
