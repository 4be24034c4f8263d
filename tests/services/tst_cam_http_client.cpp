#include "core/url.h"
#include "services/cam_http_client.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QTcpServer>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

class TestCamHttpClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<CamSim> cam;

    CamEndpoint endpoint() const { return test::endpointOf(*cam); }

    // Runs a post, records when each attempt reached the camera on the fake clock.
    QList<qint64> attemptTimes(const QByteArray& path,
                               const std::function<QCoro::Task<>(CamHttpClient&)>& op,
                               std::exception_ptr& failure) {
        QList<qint64> times;
        const auto started = clock.elapsed();
        auto conn = connect(cam.get(), &CamSim::requestReceived, this, [&](const QByteArray& p) {
            if (p == path)
                times.append((clock.elapsed() - started).count());
        });
        CamHttpClient client(clock, endpoint());
        auto task = op(client);
        try {
            test::run(clock, task);
        } catch (...) {
            failure = std::current_exception();
        }
        disconnect(conn);
        return times;
    }

private slots:
    void init() { cam = test::startCamSim(); }
    void cleanup() { cam.reset(); }

    void postRetries_data() {
        QTest::addColumn<QList<int>>("answers"); // 0: silent
        QTest::addColumn<QList<qint64>>("expectedTimes");
        QTest::addColumn<int>("finalStatus"); // 0: success, -1: time-out

        QTest::newRow("500 500 200")
            << QList<int>{500, 500, 200} << QList<qint64>{0, 1200, 3800} << 0;
        QTest::newRow("400 once") << QList<int>{400} << QList<qint64>{0} << 400;
        QTest::newRow("404 once") << QList<int>{404} << QList<qint64>{0} << 404;
        QTest::newRow("409 once") << QList<int>{409} << QList<qint64>{0} << 409;
        QTest::newRow("408 429 503")
            << QList<int>{408, 429, 503} << QList<qint64>{0, 1200, 3800} << 503;
        QTest::newRow("silent three times")
            << QList<int>{0, 0, 0} << QList<qint64>{0, 8000 + 1200, 16000 + 3800} << -1;
    }
    void postRetries() {
        QFETCH(QList<int>, answers);
        QFETCH(QList<qint64>, expectedTimes);
        QFETCH(int, finalStatus);
        QList<SimAnswer> script;
        for (int status : answers)
            script.append(status == 0 ? SimAnswer::silence() : SimAnswer::withStatus(status));
        cam->script("/config/image", script);

        std::exception_ptr failure;
        const auto times = attemptTimes(
            "/config/image",
            [](CamHttpClient& c) {
                return c.postConfigImage({"fhd", "10m"});
            },
            failure);
        QCOMPARE(times, expectedTimes);
        if (finalStatus == 0) {
            QVERIFY(!failure);
            return;
        }
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const HttpError& e) {
            if (finalStatus < 0) {
                QCOMPARE(e.kind(), HttpErrorKind::receiveTimeout);
            } else {
                QCOMPARE(e.kind(), HttpErrorKind::badResponse);
                QCOMPARE(e.status(), finalStatus);
            }
        }
    }

    void refusedConnectionIsTriedThreeTimes() {
        // A port where nothing listens: every attempt is refused.
        QTcpServer hold;
        QVERIFY(hold.listen(QHostAddress(cam->host()), 0));
        const quint16 deadPort = hold.serverPort();
        hold.close();
        Q_UNUSED(deadPort);
        cam->stop();
        CamHttpClient client(clock, endpoint());
        auto started = clock.elapsed();
        auto task = client.postConfigImage({"fhd", "10m"});
        try {
            test::run(clock, task);
            QFAIL("a refused post succeeded");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::connectionError);
        }
        QCOMPARE((clock.elapsed() - started).count(), 3800);
    }

    void rebootIsOneAttempt() {
        cam->script("/config/reboot", {SimAnswer::silence(), SimAnswer::withStatus(200)});
        CamHttpClient client(clock, endpoint());
        auto task = client.postReboot();
        QVERIFY_THROWS_EXCEPTION(HttpError, test::run(clock, task));
        QCOMPARE(cam->requestsTo("/config/reboot").size(), 1);
    }

    void factoryResetWireBytes() {
        CamHttpClient client(clock, endpoint());
        test::run(clock, client.postFactoryReset());
        const auto posts = cam->requestsTo("/config/network");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].method, QByteArray("POST"));
        QCOMPARE(posts[0].body, QByteArray(R"({"wifi_ssid":"","wifi_passphrase":""})"));
        QVERIFY(posts[0].header("Content-Type").startsWith("application/json"));
    }

    void everyRequestAsksToClose() {
        CamHttpClient client(clock, endpoint());
        test::run(clock, client.getStatus());
        test::run(clock, client.getSnapshot());
        test::run(clock, client.getConfig(3s));
        test::run(clock, client.postConfigNightmode({"On", "10:00", "20:00"}));
        test::run(clock, client.postReboot());
        QCOMPARE(cam->requests().size(), 5);
        for (const SimRequest& request : cam->requests())
            QCOMPARE(request.header("Connection").toLower(), QByteArray("close"));
    }

    void redirectIsAFailureAndNotFollowed() {
        SimAnswer redirect = SimAnswer::withStatus(302, "");
        redirect.contentType = "text/plain";
        cam->script("/status", {redirect});
        CamHttpClient client(clock, endpoint());
        try {
            test::run(clock, client.getStatus());
            QFAIL("a redirect was taken as a status");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::badResponse);
            QCOMPARE(e.status(), 302);
        }
        QCOMPARE(cam->requests().size(), 1);
    }

    void statusReads_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        const QByteArray good = R"({"device_id":"D","fw_version":"1","cam_ip":"x","rtsp_port":554,)"
                                R"("wifi_ssid":"s","wifi_state":"up","solar_charging":false,)"
                                R"("night_mode":false,"uptime_sec":1})";
        QTest::newRow("json") << QByteArray("application/json") << good << true;
        QTest::newRow("json with charset")
            << QByteArray("application/json; charset=utf-8") << good << true;
        QTest::newRow("json sent as text") << QByteArray("text/plain") << good << false;
        QTest::newRow("array") << QByteArray("application/json") << QByteArray("[1]") << false;
        QTest::newRow("text") << QByteArray("application/json") << QByteArray("\"up\"") << false;
        QTest::newRow("broken json") << QByteArray("application/json") << QByteArray("{") << false;
        QTest::newRow("missing key")
            << QByteArray("application/json") << QByteArray(R"({"device_id":"D"})") << false;
    }
    void statusReads() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        SimAnswer answer = SimAnswer::withStatus(200, body);
        answer.contentType = contentType;
        cam->script("/status", {answer});
        CamHttpClient client(clock, endpoint());
        if (ok)
            QCOMPARE(test::run(clock, client.getStatus()).deviceId, QStringLiteral("D"));
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client.getStatus()));
    }

    void emptySnapshotIsEmptyBytes() {
        SimAnswer empty = SimAnswer::withStatus(204, "");
        empty.contentType = "image/jpeg";
        CamHttpClient client(clock, endpoint());
        QCOMPARE(test::run(clock, client.getSnapshot()), cam->snapshot());
        cam->setSnapshot({});
        QVERIFY(test::run(clock, client.getSnapshot()).isEmpty());
    }

    void silentStatusReadIsBounded() {
        cam->script("/status", {SimAnswer::silence()});
        CamHttpClient client(clock, endpoint());
        const auto started = clock.elapsed();
        try {
            test::run(clock, client.getStatus());
            QFAIL("a silent camera gave a status");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::receiveTimeout);
        }
        QCOMPARE(clock.elapsed() - started, CamHttpClient::statusReceiveTimeout);
    }

    void clockSyncBodyIsMadeForEachAttempt() {
        cam->script("/config/clock_sync", {SimAnswer::withStatus(500), SimAnswer::withStatus(200)});
        CamHttpClient client(clock, endpoint());
        test::run(clock, client.postClockSync([this] {
            ClockSyncConfig body;
            body.utcUnix = clock.nowUnixSeconds();
            body.utcIso8601 = QStringLiteral("x");
            body.tzOffsetMin = 540;
            body.source = QStringLiteral("device");
            return body;
        }));
        const auto posts = cam->requestsTo("/config/clock_sync");
        QCOMPARE(posts.size(), 2);
        const auto first =
            nlohmann::json::parse(posts[0].body.toStdString())["utc_unix"].get<qint64>();
        const auto second =
            nlohmann::json::parse(posts[1].body.toStdString())["utc_unix"].get<qint64>();
        QVERIFY(second - first >= 1);
    }

    void invalidHostFailsBeforeSending() {
        CamEndpoint hostile{QStringLiteral("127.0.0.1/evil?x="), 554, std::nullopt, std::nullopt,
                            DiscoveryMethod::mdns};
        CamHttpClient client(clock, hostile);
        QVERIFY_THROWS_EXCEPTION(InvalidAddressError,
                                 test::run(clock, client.postConfigImage({"a", "b"})));
        QVERIFY_THROWS_EXCEPTION(InvalidAddressError, test::run(clock, client.getStatus()));
    }
};

ORV_TEST_MAIN(TestCamHttpClient)
#include "tst_cam_http_client.moc"
