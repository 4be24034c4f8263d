#include "core/http_client.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTimer>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

class TestHttpClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<CamSim> cam;

    QUrl url(const QString& pathAndQuery) const {
        return QUrl(QStringLiteral("http://%1:%2%3")
                        .arg(cam->host(), QString::number(cam->port()), pathAndQuery));
    }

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
        cam->script("/x", {SimAnswer::withStatus(404), SimAnswer::withStatus(404)});
        HttpClient strict(clock);
        QCOMPARE(kindOf([&] { test::run(clock, strict.send(HttpRequest::get(url("/x")))); }),
                 HttpErrorKind::badResponse);
        HttpClient any(clock);
        any.setAcceptStatus([](int status) { return status > 0; });
        QCOMPARE(test::run(clock, any.send(HttpRequest::get(url("/x")))).status, 404);
    }

    void messagesCarryNoQueryOrHeader() {
        cam->script("/blob", {SimAnswer::withStatus(403)});
        HttpClient client(clock);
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
        request.maxBodyBytes = 16;
        try {
            test::run(clock, client.send(request));
            QFAIL("a large answer was taken");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::badResponse);
            QCOMPARE(e.message(), QStringLiteral("answer too large"));
        }
        request.maxBodyBytes = 64 * 1024;
        QCOMPARE(test::run(clock, client.send(request)).status, 200);
    }

    void closeCancelsWhatIsInFlight() {
        cam->script("/slow", {SimAnswer::silence()});
        HttpClient client(clock);
        auto task = client.send(HttpRequest::get(url("/slow")));
        QTRY_COMPARE(cam->requestsTo("/slow").size(), 1);
        client.close();
        QCOMPARE(kindOf([&] { test::run(clock, task); }), HttpErrorKind::cancel);
    }

    void bodyCutShortIsAConnectionError() {
        // Qt sends an idempotent GET once more after a dropped connection: cut both.
        cam->script("/status", {SimAnswer::cutMidBody(), SimAnswer::cutMidBody()});
        HttpClient client(clock);
        QCOMPARE(kindOf([&] { test::run(clock, client.send(HttpRequest::get(url("/status")))); }),
                 HttpErrorKind::connectionError);
    }

    void streamReadsChunksAndTimesOutOnSilence() {
        cam->addRoute("/drip", [](const SimRequest&, SimResponder* out) {
            out->sendHead(200, {{"Content-Type", "text/event-stream"}});
            out->write("one");
            QTimer::singleShot(30, out, [out] { out->write("two"); });
        });
        HttpClient client(clock);
        auto stream = test::run(clock, client.openStream(HttpRequest::get(url("/drip")), 45s));
        QCOMPARE(stream->response().status, 200);
        QByteArray got;
        while (got.size() < 6)
            got += test::run(clock, stream->read()).value();
        QCOMPARE(got, QByteArray("onetwo"));
        const auto started = clock.elapsed();
        QCOMPARE(kindOf([&] { test::run(clock, stream->read()); }), HttpErrorKind::receiveTimeout);
        QCOMPARE(clock.elapsed() - started, Duration(45000));
    }

    void closingAStreamWakesAWaitingRead() {
        cam->addRoute("/quiet", [](const SimRequest&, SimResponder* out) {
            out->sendHead(200, {{"Content-Type", "text/event-stream"}});
        });
        HttpClient client(clock);
        auto stream = test::run(clock, client.openStream(HttpRequest::get(url("/quiet")), 45s));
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
                     test::run(clock, client.openStream(HttpRequest::get(url("/events")), 45s));
                 }),
                 HttpErrorKind::receiveTimeout);
        QCOMPARE(clock.elapsed() - started, Duration(45000));
    }

    void downloadIsAllOrNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("snap.jpeg"));
        HttpClient client(clock);
        qint64 last = 0;
        test::run(clock, client.download(HttpRequest::get(url("/snapshot")), path,
                                         [&](qint64 received, qint64) { last = received; }));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), cam->snapshot());
        QCOMPARE(last, cam->snapshot().size());

        // Qt sends an idempotent GET once more after a dropped connection: cut both.
        cam->script("/status", {SimAnswer::cutMidBody(), SimAnswer::cutMidBody()});
        const QString broken = dir.filePath(QStringLiteral("broken.json"));
        QVERIFY_THROWS_EXCEPTION(
            HttpError, test::run(clock, client.download(HttpRequest::get(url("/status")), broken)));
        QVERIFY(!QFile::exists(broken));
    }
};

ORV_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
