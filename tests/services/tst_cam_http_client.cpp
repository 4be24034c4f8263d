/*
 * Tests the camera HTTP client against two kinds of peer, both driven by a fake clock: a simulated
 * camera that can be scripted, and a raw socket peer that misbehaves. Each test builds a fresh
 * client, runs one coroutine to its end with test::run, and then checks three things: when each
 * attempt happened, which error kind was thrown, and which requests the peer recorded. init starts
 * a new simulated camera before every test and cleanup destroys it, so scripts and recorded
 * requests never carry over between tests. The helpers at the top turn a call name into a client
 * call and a stored exception into its error kind, for data-driven rows.
 */
#include "core/json.h"
#include "core/url.h"
#include "raw_peer.h"
#include "services/cam_http_client.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QTcpServer>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// One call of the client by name, its result dropped. Bodies are named values: g++ 12 destroys
// temporaries of a co_await expression twice.
QCoro::Task<> callByName(CamHttpClient& client, QString call) {
    // An unknown name matches no branch, so nothing is sent and the task ends at once.
    if (call == QLatin1String("status")) {
        auto read = client.getStatus();
        co_await read;
    } else if (call == QLatin1String("snapshot")) {
        auto read = client.getSnapshot();
        co_await read;
    } else if (call == QLatin1String("config")) {
        auto read = client.getConfig(std::chrono::seconds(3));
        co_await read;
    } else if (call == QLatin1String("network")) {
        const NetworkConfig body{"home", "secret", "JP"};
        auto post = client.postConfigNetwork(body);
        co_await post;
    } else if (call == QLatin1String("image")) {
        const ImageConfig body{"fhd", "10m"};
        auto post = client.postConfigImage(body);
        co_await post;
    } else if (call == QLatin1String("nightmode")) {
        const NightmodeConfig body{"On", "10:00", "20:00"};
        auto post = client.postConfigNightmode(body);
        co_await post;
    } else if (call == QLatin1String("sleeptime")) {
        const SleeptimeConfig body{"Off", "00:00", "08:00"};
        auto post = client.postConfigSleeptime(body);
        co_await post;
    } else if (call == QLatin1String("clock_sync")) {
        // The clock-sync post takes a factory instead of a body, so the client can build a fresh
        // body for each attempt.
        const std::function<ClockSyncConfig()> makeBody = [] {
            ClockSyncConfig body;
            body.utcUnix = 1'700'000'000;
            body.utcIso8601 = QStringLiteral("2023-11-14T22:13:20Z");
            body.tzOffsetMin = 540;
            body.source = QStringLiteral("device");
            return body;
        };
        auto post = client.postClockSync(makeBody);
        co_await post;
    } else if (call == QLatin1String("factory reset")) {
        auto post = client.postFactoryReset();
        co_await post;
    } else if (call == QLatin1String("reboot")) {
        auto post = client.postReboot();
        co_await post;
    }
}

// Rethrowing is the only way to look inside an exception_ptr. Any exception other than HttpError
// maps to unknown, so a row that expects a specific kind fails its comparison instead of the
// exception escaping the test.
HttpErrorKind kindOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        return e.kind();
    } catch (...) {
    }
    return HttpErrorKind::unknown;
}

} // namespace

// Lets HttpErrorKind be used as a QTest data column, as the kind column of
// talkingPeerIsCutOff_data does.
Q_DECLARE_METATYPE(orv::HttpErrorKind)

class TestCamHttpClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Replaced in every init, so each test sees a camera with no script and no recorded requests.
    std::unique_ptr<CamSim> cam;

    // Reads the current simulated camera, so it is only valid between init and cleanup.
    CamEndpoint endpoint() const { return test::endpointOf(*cam); }

    // Runs a post, records when each attempt reached the camera on the fake clock.
    QList<qint64> attemptTimes(const QByteArray& path,
                               const std::function<QCoro::Task<>(CamHttpClient&)>& op,
                               std::exception_ptr& failure) {
        // Each entry is the offset in milliseconds on the fake clock from the start of the call.
        // Only requests to path are counted.
        QList<qint64> times;
        const auto started = clock.elapsed();
        // The lambda captures times and started by reference, so the connection must be dropped
        // before this function returns.
        auto conn = connect(cam.get(), &CamSim::requestReceived, this, [&](const QByteArray& p) {
            if (p == path)
                times.append((clock.elapsed() - started).count());
        });
        // A new client for each run, so no state is left over from an earlier call.
        CamHttpClient client(clock, endpoint());
        auto task = op(client);
        // The failure is stored instead of propagated, so the caller can still compare the attempt
        // times of a call that failed.
        try {
            test::run(clock, task);
        } catch (...) {
            failure = std::current_exception();
        }
        // Without this, a request after the return would write into the destroyed local list.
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

        // Worked timing: the first attempt goes at 0, the second after a 1.2 s wait at 1200, and
        // the third after another 2.6 s at 3800. The 200 then ends the post with success.
        QTest::newRow("500 500 200")
            << QList<int>{500, 500, 200} << QList<qint64>{0, 1200, 3800} << 0;
        // Client errors such as 400, 404 and 409 are not retried: one attempt, and its status is
        // reported.
        QTest::newRow("400 once") << QList<int>{400} << QList<qint64>{0} << 400;
        QTest::newRow("404 once") << QList<int>{404} << QList<qint64>{0} << 404;
        QTest::newRow("409 once") << QList<int>{409} << QList<qint64>{0} << 409;
        // 408, 429 and 503 are all retried. After the third attempt the last status, 503, is
        // reported as a bad response.
        QTest::newRow("408 429 503")
            << QList<int>{408, 429, 503} << QList<qint64>{0, 1200, 3800} << 503;
        // A silent camera costs the full 8000 ms receive time-out on each attempt before the wait.
        // Second attempt: 8000 + 1200 = 9200. Third attempt: 16000 + 3800 = 19800. The call then
        // fails with a receive time-out.
        QTest::newRow("silent three times")
            << QList<int>{0, 0, 0} << QList<qint64>{0, 8000 + 1200, 16000 + 3800} << -1;
    }
    void postRetries() {
        QFETCH(QList<int>, answers);
        QFETCH(QList<qint64>, expectedTimes);
        QFETCH(int, finalStatus);
        QList<SimAnswer> script;
        // A 0 in the row becomes silence: the camera takes the request but never answers.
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
            // A negative final status marks the time-out rows. Any other failure must carry the
            // status that was last answered.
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
        // Stopping the simulated camera leaves nothing listening at its endpoint, so every connect
        // is refused at once.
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
        // Refused connects take no time on the fake clock, so the elapsed time is only the two
        // waits: 1200 + 2600 = 3800.
        QCOMPARE((clock.elapsed() - started).count(), 3800);
    }

    void rebootIsOneAttempt() {
        // If the reboot were retried, the second answer, 200, would make it succeed. The exception
        // and the single recorded request both show there was exactly one attempt.
        cam->script("/config/reboot", {SimAnswer::silence(), SimAnswer::withStatus(200)});
        CamHttpClient client(clock, endpoint());
        auto task = client.postReboot();
        QVERIFY_THROWS_EXCEPTION(HttpError, test::run(clock, task));
        QCOMPARE(cam->requestsTo("/config/reboot").size(), 1);
    }

    // A factory reset goes out as a post to /config/network with an empty SSID and passphrase. The
    // body is compared byte for byte, so key order and spacing are fixed.
    void factoryResetWireBytes() {
        CamHttpClient client(clock, endpoint());
        test::run(clock, client.postFactoryReset());
        const auto posts = cam->requestsTo("/config/network");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].method, QByteArray("POST"));
        QCOMPARE(posts[0].body, QByteArray(R"({"wifi_ssid":"","wifi_passphrase":""})"));
        QVERIFY(posts[0].header("Content-Type").startsWith("application/json"));
    }

    // Five calls of different kinds. Each one must carry Connection: close. The value is lowered
    // because HTTP header values of this kind are case-insensitive.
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

    // A 302 with an empty body is treated as a failure with its status, and the single recorded
    // request shows the redirect was not followed.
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
        // Holds every key the status parser needs. The missing-key row below has only device_id
        // and must fail.
        const QByteArray good = R"({"device_id":"D","fw_version":"1","cam_ip":"x","rtsp_port":554,)"
                                R"("wifi_ssid":"s","wifi_state":"up","solar_charging":false,)"
                                R"("night_mode":false,"uptime_sec":1})";
        QTest::newRow("json") << QByteArray("application/json") << good << true;
        // Parameters after the media type are accepted. Only application/json itself matters.
        QTest::newRow("json with charset")
            << QByteArray("application/json; charset=utf-8") << good << true;
        // The content type decides: a valid JSON object sent as text/plain is rejected.
        QTest::newRow("json sent as text") << QByteArray("text/plain") << good << false;
        // The top level must be an object. An array and a bare string both fail.
        QTest::newRow("array") << QByteArray("application/json") << QByteArray("[1]") << false;
        QTest::newRow("text") << QByteArray("application/json") << QByteArray("\"up\"") << false;
        QTest::newRow("broken json") << QByteArray("application/json") << QByteArray("{") << false;
        QTest::newRow("missing key")
            << QByteArray("application/json") << QByteArray(R"({"device_id":"D"})") << false;
    }
    // A good answer must give the device id D from the good body. A bad one must raise
    // FormatError, not an HTTP error, because the transfer itself succeeded.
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

    // A 204 without a body and a 200 with Content-Length 0 must both give empty bytes, not an
    // error.
    void emptySnapshotIsEmptyBytes_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n");
        QTest::newRow("empty picture")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"
                          "Content-Length: 0\r\n\r\n");
    }
    void emptySnapshotIsEmptyBytes() {
        QFETCH(QByteArray, answer);
        test::RawPeer peer(test::RawPeer::Mode::answer);
        peer.setAnswer(answer, false);
        QVERIFY(peer.listenAsCamera());
        // The endpoint is built by hand so that the client talks to the raw peer instead of the
        // simulated camera.
        CamHttpClient client(clock, CamEndpoint{peer.host(), 554, std::nullopt, std::nullopt,
                                                DiscoveryMethod::manual});
        QVERIFY(test::run(clock, client.getSnapshot()).isEmpty());
        // Exactly one request line, so an empty answer is not retried.
        QCOMPARE(peer.requests(), QStringList{"GET /snapshot"});
    }

    // A peer that answers 200 and then never stops talking: every call ends within the bound
    // of its own time-outs, with no more of the answer held than its cap. A fast talker runs
    // into the cap, a slow one into the time-out of the whole answer.
    void talkingPeerIsCutOff_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("chunkBytes");
        QTest::addColumn<qint64>("boundMs");
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<int>("requests");
        // The fast peer sends 64 KiB on each step and so reaches the answer-size cap first. The
        // slow peer sends only 256 bytes, so the whole-answer time-out ends the call first.
        constexpr int fast = 64 * 1024;
        constexpr int slow = 256;
        QTest::newRow("status, fast")
            << "status" << fast << qint64(10000) << HttpErrorKind::answerTooLarge << 1;
        QTest::newRow("status, slow")
            << "status" << slow << qint64(10000) << HttpErrorKind::receiveTimeout << 1;
        QTest::newRow("snapshot, fast")
            << "snapshot" << fast << qint64(20000) << HttpErrorKind::answerTooLarge << 1;
        QTest::newRow("snapshot, slow")
            << "snapshot" << slow << qint64(20000) << HttpErrorKind::receiveTimeout << 1;
        QTest::newRow("config, fast")
            << "config" << fast << qint64(3000) << HttpErrorKind::answerTooLarge << 1;
        QTest::newRow("config, slow")
            << "config" << slow << qint64(3000) << HttpErrorKind::receiveTimeout << 1;
        // The camera answered: the post is not sent again.
        QTest::newRow("post, fast")
            << "image" << fast << qint64(8000) << HttpErrorKind::answerTooLarge << 1;
        // Three attempts of 8 s each after the waits of 1.2 s and 2.6 s.
        QTest::newRow("post, slow")
            << "image" << slow << qint64(3 * 8000 + 3800) << HttpErrorKind::receiveTimeout << 3;
    }
    void talkingPeerIsCutOff() {
        QFETCH(QString, call);
        QFETCH(int, chunkBytes);
        QFETCH(qint64, boundMs);
        QFETCH(HttpErrorKind, kind);
        QFETCH(int, requests);
        test::RawPeer peer(test::RawPeer::Mode::talk);
        QVERIFY(peer.listenAsCamera());
        CamHttpClient client(clock, CamEndpoint{peer.host(), 554, std::nullopt, std::nullopt,
                                                DiscoveryMethod::manual});
        // collect records the completion or the exception in outcome without blocking. This lets
        // talkUntil keep feeding the peer while the call runs.
        auto task = callByName(client, call);
        test::detail::Outcome<void> outcome;
        auto collector = test::detail::collect(&task, &outcome);
        const auto started = clock.elapsed();
        // Feeds the peer chunkBytes spaces at 50 ms steps until the call is done. The extra 5 s
        // margin makes a hung call show up as a failed talkUntil, and the tighter bound is checked
        // on the next line.
        QVERIFY(test::talkUntil(
            clock, peer, QByteArray(chunkBytes, ' '), 50ms, [&] { return outcome.done; },
            Duration(boundMs) + 5s));
        QVERIFY2(clock.elapsed() - started <= Duration(boundMs),
                 qPrintable(QString::number((clock.elapsed() - started).count())));
        QVERIFY(outcome.error);
        QCOMPARE(kindOf(outcome.error), kind);
        QCOMPARE(peer.requests().size(), requests);
        // Nothing is held on to: the connection is let go at once.
        QTRY_COMPARE(peer.openConnections(), 0);
    }

    // A peer that reads the request and drops the connection without a word: the camera may
    // have acted on it, so no attempt is made again, and the failure says what happened.
    void droppedConnectionIsNotRepeated_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("reset");
        // Pairs of a call name and the request line it must send. The factory reset row expects a
        // post to /config/network.
        const QList<std::pair<const char*, const char*>> calls{
            {"status", "GET /status"},
            {"network", "POST /config/network"},
            {"image", "POST /config/image"},
            {"nightmode", "POST /config/nightmode"},
            {"sleeptime", "POST /config/sleeptime"},
            {"clock_sync", "POST /config/clock_sync"},
            {"factory reset", "POST /config/network"},
            {"reboot", "POST /config/reboot"},
        };
        // Each call gets two rows, one for a clean close and one for a reset, and both must be
        // reported the same way.
        for (const auto& [call, line] : calls) {
            QTest::addRow("%s, closed", call) << call << line << false;
            QTest::addRow("%s, reset", call) << call << line << true;
        }
    }
    void droppedConnectionIsNotRepeated() {
        QFETCH(QString, call);
        QFETCH(QString, line);
        QFETCH(bool, reset);
        test::RawPeer peer(reset ? test::RawPeer::Mode::resetAfterRequest
                                 : test::RawPeer::Mode::closeAfterRequest);
        QVERIFY(peer.listenAsCamera());
        CamHttpClient client(clock, CamEndpoint{peer.host(), 554, std::nullopt, std::nullopt,
                                                DiscoveryMethod::manual});
        try {
            test::run(clock, callByName(client, call));
            QFAIL("a dropped connection counted as an answer");
        } catch (const HttpError& e) {
            QCOMPARE(e.kind(), HttpErrorKind::connectionClosed);
            QVERIFY2(e.message().contains(QStringLiteral("connection closed")),
                     qPrintable(e.message()));
        }
        // Exactly one request line, even for the posts that retry on 5xx answers.
        QCOMPARE(peer.requests(), QStringList{line});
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
        // Exact equality with the status receive time-out: a read that gets no answer is not tried
        // again, and the fake clock adds no drift.
        QCOMPARE(clock.elapsed() - started, CamHttpClient::statusReceiveTimeout);
    }

    void clockSyncBodyIsMadeForEachAttempt() {
        // The 500 forces a second attempt. The wait before it moves the fake clock forward, so a
        // body built anew must carry a later time.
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
        // A host that carries a path and query characters. Both a post and a read must be rejected
        // with InvalidAddressError before anything is sent.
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
