/*
 * Tests the HTTP client against a simulated camera, started fresh for each test, and against a raw
 * loopback peer when exact bytes matter. The tests cover the loopback-only destination rule, which
 * statuses count as failures, and error messages that leave out the query and headers. They also
 * check per-request and total timeouts, body caps, cancellation by close or destruction, framings,
 * malformed answers, streams, and downloads that leave an existing file untouched on failure.
 * Timeouts are checked as exact fake-clock durations, so every wait in the client must be measured
 * on the clock it is given.
 */
#include "core/http_client.h"
#include "raw_peer.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

// Lets the kind column of the malformed-answer rows hold the error enum.
Q_DECLARE_METATYPE(orv::HttpErrorKind)

namespace {

// Runs the exchange against the peer on the network alone: the head reaches the client
// first and the rest, if any, only once that was read.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task, test::RawPeer& peer, const QByteArray& later) {
    test::detail::Outcome<T> outcome;
    // The collector drives the task and records its end in outcome; it must stay alive until
    // outcome is read, which its scope here ensures.
    auto collector = test::detail::collect(&task, &outcome);
    // If the peer sees no request within five seconds, an empty exception_ptr is returned and the
    // caller's check fails.
    if (!QTest::qWaitFor([&] { return !peer.requests().isEmpty(); }, 5000))
        return {};
    // Settling here lets the client read the head before any later bytes exist, so the later-read
    // rows really split the answer in two.
    test::settle(20);
    if (!later.isEmpty())
        peer.push(later);
    if (!QTest::qWaitFor([&] { return outcome.done; }, 5000))
        return {};
    // An empty exception_ptr here means the task finished without throwing.
    return outcome.error;
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Recreated by init and destroyed by cleanup, so scripted answers never carry over into the
    // next test.
    std::unique_ptr<CamSim> cam;

    // Builds an address on the simulated camera's host and port; pathAndQuery must begin with a
    // slash.
    QUrl url(const QString& pathAndQuery) const {
        return QUrl(QStringLiteral("http://%1:%2%3")
                        .arg(cam->host(), QString::number(cam->port()), pathAndQuery));
    }

    // Returns the kind of HttpError that call throws. A call that succeeds yields unknown, and any
    // other exception escapes and fails the test.
    static HttpErrorKind kindOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const HttpError& e) {
            return e.kind();
        }
        return HttpErrorKind::unknown;
    }

private slots:
    void init() { cam = test::startCamSim(); }
    void cleanup() { cam.reset(); }

    // Rows cover a private link address, a public IPv4 address, a host name and a public IPv6
    // address; each must be refused.
    void outsideLoopbackIsRefusedBeforeSending_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("usb link") << QStringLiteral("http://192.168.7.1/status");
        QTest::newRow("public") << QStringLiteral("http://8.8.8.8/");
        QTest::newRow("name") << QStringLiteral("http://camera.example/status");
        QTest::newRow("ipv6 public") << QStringLiteral("http://[2001:db8::1]/");
    }
    void outsideLoopbackIsRefusedBeforeSending() {
        QFETCH(QString, target);
        HttpClient client(clock);
        // send refuses before any network work starts, so the task is already finished when
        // returned.
        auto task = client.send(HttpRequest::get(QUrl(target)));
        // Refused synchronously: nothing was handed to the network layer.
        QVERIFY(task.isReady());
        try {
            test::run(clock, task);
            QFAIL("a destination outside loopback was allowed");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::connectionError);
            QVERIFY(e.message().contains(QStringLiteral("loopback")));
        }
    }

    void acceptRuleDecidesWhatFails() {
        // Two 404s are scripted because each of the two clients sends once.
        cam->script("/x", {SimAnswer::withStatus(404), SimAnswer::withStatus(404)});
        HttpClient strict(clock);
        // By default a 404 is a failure of kind badResponse.
        QCOMPARE(kindOf([&] { test::run(clock, strict.send(HttpRequest::get(url("/x")))); }),
                 HttpErrorKind::badResponse);
        HttpClient any(clock);
        // With an accept rule that takes any positive status, the same 404 comes back as an
        // ordinary answer.
        any.setAcceptStatus([](int status) { return status > 0; });
        QCOMPARE(test::run(clock, any.send(HttpRequest::get(url("/x")))).status, 404);
    }

    void messagesCarryNoQueryOrHeader() {
        cam->script("/blob", {SimAnswer::withStatus(403)});
        HttpClient client(clock);
        // The query holds a signature and the header a token; the error must keep the status but
        // mention neither.
        HttpRequest request = HttpRequest::get(url("/blob?sig=TOPSECRET"));
        request.headers.append(
            std::make_pair(QByteArray("Authorization"), QByteArray("Bearer TOKENVALUE")));
        try {
            test::run(clock, client.send(request));
            QFAIL("403 was taken as an answer");
        } catch (const HttpError& e) {
            QVERIFY(!e.message().contains(QStringLiteral("TOPSECRET")));
            QVERIFY(!e.message().contains(QStringLiteral("TOKENVALUE")));
            QCOMPARE(e.status(), 403);
        }
    }

    void requestTimeoutsTakePrecedence() {
        cam->script("/slow", {SimAnswer::silence()});
        HttpClient client(clock);
        // The client-wide receive timeout is 2 s and the request's is 8 s; failing after exactly
        // 8000 ms of fake time shows that the request's value wins.
        client.setReceiveTimeout(2s);
        HttpRequest request = HttpRequest::get(url("/slow"));
        request.receiveTimeout = 8s;
        const auto started = clock.elapsed();
        QCOMPARE(kindOf([&] { test::run(clock, client.send(request)); }),
                 HttpErrorKind::receiveTimeout);
        QCOMPARE(clock.elapsed() - started, Duration(8000));
    }

    void totalTimeoutBoundsTheWholeExchange() {
        cam->script("/slow", {SimAnswer::silence()});
        HttpClient client(clock);
        HttpRequest request = HttpRequest::get(url("/slow"));
        // The 15 s receive timeout would end later, so the 5 s total ends the exchange first,
        // still reported as receiveTimeout.
        request.receiveTimeout = 15s;
        request.totalTimeout = 5s;
        const auto started = clock.elapsed();
        QCOMPARE(kindOf([&] { test::run(clock, client.send(request)); }),
                 HttpErrorKind::receiveTimeout);
        QCOMPARE(clock.elapsed() - started, Duration(5000));
    }

    void answerAboveTheCapFails() {
        HttpClient client(clock);
        HttpRequest request = HttpRequest::get(url("/status"));
        // A 16-byte cap is below the status body, which fails with a fixed message; raising the
        // cap to 64 KiB lets the same request through.
        request.maxBodyBytes = 16;
        try {
            test::run(clock, client.send(request));
            QFAIL("a large answer was taken");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::answerTooLarge);
            QCOMPARE(e.message(), QStringLiteral("answer too large"));
        }
        request.maxBodyBytes = 64 * 1024;
        QCOMPARE(test::run(clock, client.send(request)).status, 200);
    }

    void closeCancelsWhatIsInFlight() {
        cam->script("/slow", {SimAnswer::silence()});
        HttpClient client(clock);
        auto task = client.send(HttpRequest::get(url("/slow")));
        // QTRY waits until the simulated camera holds the request, so close acts on an exchange
        // already in flight.
        QTRY_COMPARE(cam->requestsTo("/slow").size(), 1);
        client.close();
        QCOMPARE(kindOf([&] { test::run(clock, task); }), HttpErrorKind::cancel);
    }

    void destroyingTheClientEndsItsExchanges() {
        cam->script("/slow", {SimAnswer::silence()});
        auto client = std::make_unique<HttpClient>(clock);
        auto task = client->send(HttpRequest::get(url("/slow")));
        QTRY_COMPARE(cam->requestsTo("/slow").size(), 1);
        // Destroying the client cancels its exchange as close does, and the static count of live
        // exchanges returns to zero.
        client.reset();
        QCOMPARE(kindOf([&] { test::run(clock, task); }), HttpErrorKind::cancel);
        QCOMPARE(HttpClient::exchangesInFlight(), 0);
    }

    void bodyCutShortIsAClosedConnection() {
        cam->script("/status", {SimAnswer::cutMidBody()});
        HttpClient client(clock);
        QCOMPARE(kindOf([&] { test::run(clock, client.send(HttpRequest::get(url("/status")))); }),
                 HttpErrorKind::connectionClosed);
        // Exactly one request arrived, so a body cut short is not retried.
        QCOMPARE(cam->requestsTo("/status").size(), 1);
    }

    void refusedConnectionIsAConnectionError() {
        const QString host = cam->host();
        const quint16 port = cam->port();
        // Destroying the simulated camera leaves its port refusing connections.
        cam.reset();
        HttpClient client(clock);
        const QUrl target(QStringLiteral("http://%1:%2/status").arg(host).arg(port));
        QCOMPARE(kindOf([&] { test::run(clock, client.send(HttpRequest::get(target))); }),
                 HttpErrorKind::connectionError);
    }

    // Framings a camera may use; the answer must come out the same whatever TCP does with it.
    void answerFraming_data() {
        QTest::addColumn<QByteArray>("raw");
        // When thenClose is set, the peer closes after sending, which the read-to-the-close row
        // needs to end its body.
        QTest::addColumn<bool>("thenClose");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length, connection kept")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << 200
            << QByteArray("hello");
        // Chunk extensions and trailers are read past, leaving only the chunk data as the body.
        QTest::newRow("chunked with extension and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: 1\r\n\r\n")
            << false << 200 << QByteArray("hello");
        QTest::newRow("read to the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << true << 200 << QByteArray("hello");
        // The interim 100 answer is skipped and the final 201 is returned.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n"
                          "Content-Length: 2\r\n\r\nok")
            << false << 201 << QByteArray("ok");
        // A 204 carries no body even without a length field.
        QTest::newRow("no content")
            << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray();
        // Bare line feeds are accepted as line ends.
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok")
                                         << false << 200 << QByteArray("ok");
    }
    void answerFraming() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, thenClose);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::RawPeer peer(test::RawPeer::Mode::answer);
        peer.setAnswer(raw, thenClose);
        QVERIFY(peer.listenAsCamera());
        HttpClient client(clock);
        const QUrl target(QStringLiteral("http://%1:%2/x").arg(peer.host()).arg(peer.port()));
        const HttpResponse response = test::run(clock, client.send(HttpRequest::get(target)));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        // The peer saw a single request line, so the exchange sent exactly one request.
        QCOMPARE(peer.requests(), QStringList{"GET /x"});
    }

    void malformedAnswers_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::newRow("not http") << QByteArray("SSH-2.0-x\r\n\r\n") << HttpErrorKind::badResponse;
        // A four-digit status code is rejected.
        QTest::newRow("bad status")
            << QByteArray("HTTP/1.1 2000 OK\r\n\r\n") << HttpErrorKind::badResponse;
        // Two Content-Length fields are rejected even though the body is present.
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n"
                                                   "Content-Length: 2\r\n\r\nab")
                                     << HttpErrorKind::badResponse;
        QTest::newRow("bad chunk size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
            << HttpErrorKind::badResponse;
        QTest::newRow("endless head")
            << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(100 * 1024, 'a')
            << HttpErrorKind::answerTooLarge;
        // A declared length above the cap fails before any body arrives.
        QTest::newRow("declared length over the cap")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n")
            << HttpErrorKind::answerTooLarge;
        // Fewer bytes than declared, followed by a close, is a closed connection rather than a bad
        // response.
        QTest::newRow("length cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc")
            << HttpErrorKind::connectionClosed;
    }
    void malformedAnswers() {
        QFETCH(QByteArray, raw);
        QFETCH(HttpErrorKind, kind);
        test::RawPeer peer(test::RawPeer::Mode::answer);
        // Each answer is followed by a close.
        peer.setAnswer(raw, true);
        QVERIFY(peer.listenAsCamera());
        HttpClient client(clock);
        const QUrl target(QStringLiteral("http://%1:%2/x").arg(peer.host()).arg(peer.port()));
        QCOMPARE(kindOf([&] { test::run(clock, client.send(HttpRequest::get(target))); }), kind);
        QCOMPARE(peer.requests().size(), 1);
    }

    // However slowly a peer hands out its answer, the receive limit holds for the whole of it.
    void tricklingAnswerIsBoundAsAWhole() {
        test::RawPeer peer(test::RawPeer::Mode::talk);
        QVERIFY(peer.listenAsCamera());
        HttpClient client(clock);
        HttpRequest request = HttpRequest::get(
            QUrl(QStringLiteral("http://%1:%2/x").arg(peer.host()).arg(peer.port())));
        request.receiveTimeout = 2s;
        auto task = client.send(request);
        test::detail::Outcome<HttpResponse> outcome;
        auto collector = test::detail::collect(&task, &outcome);
        const auto started = clock.elapsed();
        // talkUntil has the peer keep sending a single space at 100 ms steps until outcome is
        // done, or for at most 5 s.
        QVERIFY(test::talkUntil(
            clock, peer, " ", 100ms, [&] { return outcome.done; }, 5s));
        // Each byte is progress, yet the failure comes within the 2 s limit, so trickled bytes do
        // not restart it.
        QVERIFY(clock.elapsed() - started <= 2s);
        QCOMPARE(kindOf([&] { std::rethrow_exception(outcome.error); }),
                 HttpErrorKind::receiveTimeout);
    }

    void streamReadsChunksAndTimesOutOnSilence() {
        // The route sends the head and "one" at once, then "two" 30 ms later, and then stays
        // silent with the connection open.
        cam->addRoute("/drip", [](const SimRequest&, SimResponder* out) {
            out->sendHead(200, {{"Content-Type", "text/event-stream"}});
            out->write("one");
            QTimer::singleShot(30, out, [out] { out->write("two"); });
        });
        HttpClient client(clock);
        // The second argument is the stream's inactivity limit.
        auto stream = test::run(clock, client.openStream(HttpRequest::get(url("/drip")), 45s));
        QCOMPARE(stream->response().status, 200);
        QByteArray got;
        // read may return the data in pieces, so reading loops until all six bytes have come.
        while (got.size() < 6)
            got += test::run(clock, stream->read()).value();
        QCOMPARE(got, QByteArray("onetwo"));
        const auto started = clock.elapsed();
        // With no further data, a read fails after exactly the 45 s limit of fake time.
        QCOMPARE(kindOf([&] { test::run(clock, stream->read()); }), HttpErrorKind::receiveTimeout);
        QCOMPARE(clock.elapsed() - started, Duration(45000));
    }

    void closingAStreamWakesAWaitingRead() {
        cam->addRoute("/quiet", [](const SimRequest&, SimResponder* out) {
            out->sendHead(200, {{"Content-Type", "text/event-stream"}});
        });
        HttpClient client(clock);
        auto stream = test::run(clock, client.openStream(HttpRequest::get(url("/quiet")), 45s));
        // The read is started before close and left waiting; close must end it with cancel rather
        // than leave it to the timeout.
        auto pending = stream->read();
        test::settle();
        QVERIFY(!pending.isReady());
        stream->close();
        QCOMPARE(kindOf([&] { test::run(clock, pending); }), HttpErrorKind::cancel);
    }

    void streamInactivityHoldsBeforeTheAnswer() {
        cam->script("/events", {SimAnswer::silence()});
        HttpClient client(clock);
        const auto started = clock.elapsed();
        QCOMPARE(kindOf([&] {
                     // The inactivity limit also applies while waiting for the head, failing after
                     // exactly 45 s.
                     test::run(clock, client.openStream(HttpRequest::get(url("/events")), 45s));
                 }),
                 HttpErrorKind::receiveTimeout);
        QCOMPARE(clock.elapsed() - started, Duration(45000));
    }

    // A refusal is one as soon as its head is in, whatever its body does after: the plain
    // request and the stream alike report the status at once, no fake time passing, whether the
    // body comes in a later read, never comes, breaks off or is unreadable.
    void refusalIsItsHead_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("thenClose");
        QTest::addColumn<QByteArray>("later");
        const QByteArray chunked = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n";
        // Each row sends a 404 head whose body arrives later, never arrives, is cut off, is
        // unreadable or exceeds the cap.
        QTest::newRow("body in a later read")
            << chunked << false << QByteArray("9\r\nnot found\r\n0\r\n\r\n");
        QTest::newRow("body never comes") << chunked << false << QByteArray();
        QTest::newRow("body cut off") << chunked + "9\r\nnot" << true << QByteArray();
        QTest::newRow("unreadable chunk with the head") << chunked + "zz\r\n"
                                                        << false << QByteArray();
        QTest::newRow("unreadable chunk in a later read")
            << chunked << false << QByteArray("zz\r\n");
        QTest::newRow("body beyond the cap")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 999999999\r\n\r\n") << false
            << QByteArray();
    }

    void refusalIsItsHead() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, thenClose);
        QFETCH(QByteArray, later);
        // Each row runs once as a plain request and once as a stream, each with its own peer.
        for (const bool stream : {false, true}) {
            test::RawPeer peer(test::RawPeer::Mode::answer);
            peer.setAnswer(raw, thenClose);
            QVERIFY(peer.listenAsCamera());
            HttpClient client(clock);
            const HttpRequest request = HttpRequest::get(
                QUrl(QStringLiteral("http://%1:%2/events").arg(peer.host()).arg(peer.port())));
            const Duration started = clock.elapsed();
            const std::exception_ptr error =
                stream ? failureOf(client.openStream(request, 45s), peer, later)
                       : failureOf(client.send(request), peer, later);
            // An empty error means the task succeeded or did not end within failureOf's waits.
            QVERIFY2(error, stream ? "stream" : "plain request");
            try {
                std::rethrow_exception(error);
            } catch (const HttpError& e) {
                QCOMPARE(e.kind(), HttpErrorKind::badResponse);
                QCOMPARE(e.status(), 404);
                QCOMPARE(e.message(), QStringLiteral("HTTP 404"));
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
            // No fake time may pass, so no timeout can have decided the failure.
            QCOMPARE(clock.elapsed(), started);
        }
    }

    void downloadIsAllOrNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("snap.jpeg"));
        HttpClient client(clock);
        qint64 last = 0;
        QByteArray written;
        // download writes the file, reports bytes received and also hands each chunk to the
        // callback; the last report must equal the snapshot size.
        test::run(clock, client.download(
                             HttpRequest::get(url("/snapshot")), path,
                             [&](qint64 received, qint64) { last = received; },
                             [&](QByteArray chunk) -> QCoro::Task<> {
                                 written += chunk;
                                 co_return;
                             }));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), cam->snapshot());
        QCOMPARE(last, cam->snapshot().size());
        QCOMPARE(written, cam->snapshot());
        file.close();

        cam->script("/status", {SimAnswer::cutMidBody()});
        const QString broken = dir.filePath(QStringLiteral("broken.json"));
        QVERIFY_THROWS_EXCEPTION(
            HttpError, test::run(clock, client.download(HttpRequest::get(url("/status")), broken)));
        // A cut download to a new path leaves no file behind.
        QVERIFY(!QFile::exists(broken));
        // A cut download over a file leaves it as it was, and nothing of its own beside it.
        cam->script("/status", {SimAnswer::cutMidBody()});
        QVERIFY_THROWS_EXCEPTION(
            HttpError, test::run(clock, client.download(HttpRequest::get(url("/status")), path)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), cam->snapshot());
        // Only the original file remains in the folder, so no partial or temporary file was left
        // beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("snap.jpeg")});
    }
};

ORV_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
