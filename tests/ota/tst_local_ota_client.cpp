/*
 * Tests LocalOtaClient against an OtaSim HTTP simulator bound to a fresh loopback address, then
 * tests OtaProgressPoller on top of that client. Each test gets a new simulator and client from
 * init(). cam->script() queues canned answers per path. test::run() drives one client coroutine to
 * its end on the shared FakeClock. cam->requests() records what went out, so tests can check the
 * wire format. The poller tests measure, in fake-clock milliseconds, when requests, progress
 * records and errors happen. They also check that dispose() silences a poll that is still in
 * flight.
 */
#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "ota_sim.h"
#include "services/ota/local_ota_client.h"
#include "services/ota/ota_progress_poller.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

// QFETCH on the StartResult column in startStatusTable needs this metatype registration.
Q_DECLARE_METATYPE(orv::StartResult)

class TestLocalOtaClient : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Both are rebuilt for every test in init(); cleanup() drops the client before the simulator
    // it points at.
    std::unique_ptr<OtaSim> cam;
    std::unique_ptr<LocalOtaClient> client;

    // Keeps the default content type of SimAnswer::withStatus; tests that want a non-JSON answer
    // overwrite contentType afterwards.
    static SimAnswer json(int status, const QByteArray& body) {
        SimAnswer a = SimAnswer::withStatus(status, body);
        return a;
    }

private slots:
    void init() {
        cam = std::make_unique<OtaSim>();
        // Fails the test at once if the simulator cannot listen on the OTA update port of the
        // fresh loopback address.
        QVERIFY(cam->start(test::freshLoopback(), ota::updatePort));
        client = std::make_unique<LocalOtaClient>(clock, cam->host());
    }
    void cleanup() {
        client.reset();
        cam.reset();
    }

    // Only 202, 409 and 401 have results of their own; every other status, 200 included, is
    // expected to come back as badRequest.
    void startStatusTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<StartResult>("result");
        QTest::newRow("202") << 202 << StartResult::accepted;
        QTest::newRow("409") << 409 << StartResult::busy;
        QTest::newRow("401") << 401 << StartResult::unauthorized;
        for (int status : {200, 400, 404, 500, 503})
            QTest::newRow(qPrintable(QString::number(status))) << status << StartResult::badRequest;
    }
    void startStatusTable() {
        QFETCH(int, status);
        QFETCH(StartResult, result);
        // One queued answer, used by the single startOta call below.
        cam->script("/api/v1/ota/start", {json(status, "{}")});
        QCOMPARE(test::run(clock, client->startOta("Bearer t", QStringLiteral("http://x/m.json"))),
                 result);
    }

    // Pair is left unscripted, so the simulator's own answer must succeed. The other four calls
    // then run in a fixed order, which the indexes below rely on.
    void sentHeadersAndBodies() {
        const PairResult paired = test::run(clock, client->pair(QStringLiteral("AAEC")));
        QVERIFY(paired.succeeded);
        cam->script("/api/v1/ota/start", {json(202, "{}")});
        test::run(clock,
                  client->startOta("Bearer abc", QStringLiteral("http://127.0.0.1:1/m.json")));
        test::run(clock, client->cancelOta("Bearer def"));
        test::run(clock, client->getStatus());
        test::run(clock, client->getProgress());

        const auto& requests = cam->requests();
        // One request per call: pair, start, cancel, status, progress. Each must ask for the
        // connection to be closed; the header value is compared case-insensitively.
        QCOMPARE(requests.size(), 5);
        for (const SimRequest& r : requests)
            QCOMPARE(r.header("Connection").toLower(), QByteArray("close"));
        // The nonce given to pair() goes out unchanged as client_nonce in a JSON object.
        QCOMPARE(requests[0].method + ' ' + requests[0].path, QByteArray("POST /api/v1/pair"));
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[0].body, QByteArray("{\"client_nonce\":\"AAEC\"}"));
        QCOMPARE(requests[1].method + ' ' + requests[1].path, QByteArray("POST /api/v1/ota/start"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer abc"));
        QCOMPARE(requests[1].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[1].body, QByteArray("{\"manifest_url\":\"http://127.0.0.1:1/m.json\"}"));
        QCOMPARE(requests[2].method + ' ' + requests[2].path,
                 QByteArray("POST /api/v1/ota/cancel"));
        QCOMPARE(requests[2].header("Authorization"), QByteArray("Bearer def"));
        // Cancel carries only the bearer header, with no body.
        QVERIFY(requests[2].body.isEmpty());
        QCOMPARE(requests[3].method + ' ' + requests[3].path, QByteArray("GET /api/v1/status"));
        QCOMPARE(requests[4].method + ' ' + requests[4].path,
                 QByteArray("GET /api/v1/ota/progress"));
    }

    // An empty script lets the simulator answer pairing itself. In the other rows a failed pair
    // still reports its HTTP status, and an error text only when the JSON object holds one.
    void pairAnswers_data() {
        QTest::addColumn<QList<SimAnswer>>("script");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("simulated camera") << QList<SimAnswer>{} << true << 200 << QString();
        QTest::newRow("403 with error")
            << QList<SimAnswer>{json(403, "{\"error\":\"window closed\"}")} << false << 403
            << QStringLiteral("window closed");
        // "[1]" is valid JSON but not an object, so no error text can be read from it.
        QTest::newRow("500 without error")
            << QList<SimAnswer>{json(500, "[1]")} << false << 500 << QString();
        // A key must never rest on our own nonce alone.
        QTest::newRow("200 without device nonce")
            << QList<SimAnswer>{json(200, "{\"device_id\":\"D\"}")} << false << 200
            << QStringLiteral("no device nonce");
        // An empty device_nonce string is treated the same as a missing one.
        QTest::newRow("200 with empty device nonce")
            << QList<SimAnswer>{json(200, "{\"device_id\":\"D\",\"device_nonce\":\"\"}")} << false
            << 200 << QStringLiteral("no device nonce");
        // The body mentions device_nonce, but a text/plain answer is not parsed as JSON, so
        // pairing still fails.
        SimAnswer text = json(200, "device_nonce=abc");
        text.contentType = "text/plain";
        QTest::newRow("200 text body")
            << QList<SimAnswer>{text} << false << 200 << QStringLiteral("no device nonce");
    }
    void pairAnswers() {
        QFETCH(QList<SimAnswer>, script);
        QFETCH(bool, succeeded);
        QFETCH(int, status);
        QFETCH(QString, errorText);
        cam->script("/api/v1/pair", script);
        const PairResult r = test::run(clock, client->pair(QStringLiteral("AAEC")));
        QCOMPARE(r.succeeded, succeeded);
        // statusCode is compared as an engaged optional in every row, including failures.
        QCOMPARE(r.statusCode, std::optional<int>(status));
        QCOMPARE(r.errorText.value_or(QString()), errorText);
        if (succeeded) {
            QCOMPARE(r.deviceId, QStringLiteral("ORVQX-0001"));
            // The simulator's own answer carries a base64 nonce that decodes to 32 bytes.
            QCOMPARE(QByteArray::fromBase64(r.deviceNonce.toLatin1()).size(), 32);
        } else {
            // A failed pairing never hands back a device nonce, even when the body had one.
            QVERIFY(r.deviceNonce.isEmpty());
        }
    }

    void pairingWindowClosed() {
        // With the window closed, the simulator refuses pairing with 403.
        cam->pairingWindowOpen = false;
        const PairResult r = test::run(clock, client->pair(QStringLiteral("AAEC")));
        QVERIFY(!r.succeeded);
        QCOMPARE(r.statusCode, std::optional<int>(403));
    }

    // First the simulator's default status. Then wrong-typed fields: a numeric fw_version becomes
    // the string "2", and the string "true" for paired does not count as true. Last, a text body,
    // which leaves every field empty or unknown.
    void status() {
        LocalOtaStatus s = test::run(clock, client->getStatus());
        QCOMPARE(s.fwVersion, QStringLiteral("1.4.2"));
        QCOMPARE(s.deviceId, QStringLiteral("ORVQX-0001"));
        QCOMPARE(s.otaState, DeviceOtaState::idle);
        QVERIFY(!s.paired);

        cam->script("/api/v1/status",
                    {json(200, "{\"fw_version\":2,\"ota_state\":\"staged\",\"paired\":\"true\"}")});
        s = test::run(clock, client->getStatus());
        QCOMPARE(s.fwVersion, QStringLiteral("2"));
        QCOMPARE(s.otaState, DeviceOtaState::staged);
        QVERIFY(!s.paired);

        SimAnswer text = json(200, "busy");
        text.contentType = "text/plain";
        cam->script("/api/v1/status", {text});
        s = test::run(clock, client->getStatus());
        QVERIFY(s.fwVersion.isEmpty());
        QCOMPARE(s.otaState, DeviceOtaState::unknown);
    }

    // In-range integers map by value, and fractions are cut down (4.9 gives the same state as 4).
    // Strings match without regard to case but are not trimmed. 8, -1, booleans, null and objects
    // all give unknown.
    void fromWire_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("state");
        const int staged = int(DeviceOtaState::staged);
        const int unknown = int(DeviceOtaState::unknown);
        QTest::newRow("4") << QByteArray("4") << staged;
        QTest::newRow("4.9") << QByteArray("4.9") << staged;
        QTest::newRow("STAGED") << QByteArray("\"STAGED\"") << staged;
        QTest::newRow("staged") << QByteArray("\"staged\"") << staged;
        QTest::newRow("StAgEd") << QByteArray("\"StAgEd\"") << staged;
        QTest::newRow("0") << QByteArray("0") << int(DeviceOtaState::idle);
        QTest::newRow("7") << QByteArray("7") << int(DeviceOtaState::failed);
        QTest::newRow("rollbacked")
            << QByteArray("\"Rollbacked\"") << int(DeviceOtaState::rollbacked);
        QTest::newRow("leading blank") << QByteArray("\" STAGED\"") << unknown;
        QTest::newRow("8") << QByteArray("8") << unknown;
        QTest::newRow("-1") << QByteArray("-1") << unknown;
        QTest::newRow("true") << QByteArray("true") << unknown;
        QTest::newRow("null") << QByteArray("null") << unknown;
        QTest::newRow("object") << QByteArray("{}") << unknown;
    }
    void fromWire() {
        QFETCH(QByteArray, value);
        QFETCH(int, state);
        const Json parsed = json::parse(value);
        // The parser takes a pointer to the parsed value.
        QCOMPARE(int(deviceOtaStateFromWire(&parsed)), state);
    }

    // Five answers are used one per getProgress call. A non-object body gives an unknown state. A
    // field of the wrong type ("41" as percent, true as error) throws FormatError.
    void progressParsing() {
        cam->script("/api/v1/ota/progress",
                    {json(200, "{\"state\":\"DOWNLOADING\",\"percent\":41.7}"),
                     json(200, "{\"state\":3,\"percent\":100,\"written_bytes\":10,\"total_bytes\":"
                               "10,\"error\":0,\"slot\":\"B\"}"),
                     json(200, "[]"), json(200, "{\"percent\":\"41\"}"),
                     json(200, "{\"error\":true}")});
        OtaProgress p = test::run(clock, client->getProgress());
        QCOMPARE(p.state, DeviceOtaState::downloading);
        // 41.7 is cut down to 41; the fields missing from the first answer read as zero or empty.
        QCOMPARE(p.percent, 41);
        QCOMPARE(p.writtenBytes, 0);
        QCOMPARE(p.totalBytes, 0);
        QCOMPARE(p.error, 0);
        QVERIFY(p.slot.isEmpty());
        p = test::run(clock, client->getProgress());
        // The numeric state 3 maps to verifying.
        QCOMPARE(p.state, DeviceOtaState::verifying);
        QCOMPARE(p.writtenBytes, 10);
        QCOMPARE(p.slot, QStringLiteral("B"));
        p = test::run(clock, client->getProgress());
        QCOMPARE(p.state, DeviceOtaState::unknown);
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client->getProgress()));
        QVERIFY_THROWS_EXCEPTION(FormatError, test::run(clock, client->getProgress()));
    }

    // Only 200 counts as a successful cancel; 202 and 401 both return false.
    void cancelAnswers() {
        cam->script("/api/v1/ota/cancel", {json(200, "{}"), json(202, "{}"), json(401, "{}")});
        QVERIFY(test::run(clock, client->cancelOta("Bearer x")));
        QVERIFY(!test::run(clock, client->cancelOta("Bearer x")));
        QVERIFY(!test::run(clock, client->cancelOta("Bearer x")));
    }

    // A JSON content type with no body at all reads as an empty object, for every operation.
    void emptyJsonBodies() {
        // 403 with no body gives no error text. 200 with no body fails for lack of a device nonce.
        cam->script("/api/v1/pair", {json(403, ""), json(200, "")});
        PairResult paired = test::run(clock, client->pair(QStringLiteral("AAEC")));
        QVERIFY(!paired.succeeded);
        QCOMPARE(paired.statusCode, std::optional<int>(403));
        QVERIFY(!paired.errorText.has_value());
        paired = test::run(clock, client->pair(QStringLiteral("AAEC")));
        QVERIFY(!paired.succeeded);
        QCOMPARE(paired.statusCode, std::optional<int>(200));
        QVERIFY(paired.deviceNonce.isEmpty());

        cam->script("/api/v1/status", {json(200, "")});
        const LocalOtaStatus status = test::run(clock, client->getStatus());
        QVERIFY(status.fwVersion.isEmpty());
        QVERIFY(status.deviceId.isEmpty());
        QCOMPARE(status.otaState, DeviceOtaState::unknown);
        QVERIFY(!status.paired);

        // Empty bodies do not change the status mapping: 409 stays busy and 200 stays badRequest.
        cam->script("/api/v1/ota/start", {json(409, ""), json(200, "")});
        QCOMPARE(test::run(clock, client->startOta("Bearer t", QStringLiteral("http://x/m.json"))),
                 StartResult::busy);
        QCOMPARE(test::run(clock, client->startOta("Bearer t", QStringLiteral("http://x/m.json"))),
                 StartResult::badRequest);

        cam->script("/api/v1/ota/progress", {json(200, "")});
        const OtaProgress progress = test::run(clock, client->getProgress());
        QCOMPARE(progress.state, DeviceOtaState::unknown);
        QCOMPARE(progress.percent, 0);

        // An empty 200 body still counts as a successful cancel.
        cam->script("/api/v1/ota/cancel", {json(200, "")});
        QVERIFY(test::run(clock, client->cancelOta("Bearer x")));
    }

    void silentCameraTimesOut() {
        // silence() never answers, so only the client's receive time-out can end the call.
        cam->script("/api/v1/status", {SimAnswer::silence()});
        const auto started = clock.elapsed();
        try {
            test::run(clock, client->getStatus());
            QFAIL("no time-out");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpErrorKind::receiveTimeout);
        }
        // The fake clock moves forward by exactly LocalOtaClient::timeout before the error is
        // raised.
        QCOMPARE(clock.elapsed() - started, Duration(LocalOtaClient::timeout));
    }

    void refusedConnectionFails() {
        // With the simulator stopped, the connection is refused and the call throws HttpError
        // instead of waiting for the time-out.
        cam->stop();
        QVERIFY_THROWS_EXCEPTION(HttpError, test::run(clock, client->getStatus()));
    }

    // A silent answer holds the poll for the 5 s time-out: the ticks at 2 s and 4 s are dropped
    // and the next request goes out at the 6 s tick.
    void pollerOneRequestAtATime() {
        // Only the first poll is silent; later polls get the simulator's default progress answer.
        cam->script("/api/v1/ota/progress", {SimAnswer::silence()});
        OtaProgressPoller poller(*client, clock);
        QList<qint64> times;
        QList<qint64> records;
        QList<qint64> errors;
        const auto started = clock.elapsed();
        // Milliseconds of fake time since the poller was started.
        auto at = [&] { return qint64((clock.elapsed() - started).count()); };
        connect(cam.get(), &OtaSim::requestReceived, this,
                [&](const QByteArray&) { times.append(at()); });
        connect(&poller, &OtaProgressPoller::progress, this,
                [&](const OtaProgress&) { records.append(at()); });
        connect(&poller, &OtaProgressPoller::pollError, this,
                [&](const QString&) { errors.append(at()); });
        // Collects log lines, so the single poll-error line for the timed-out request can be
        // counted.
        LogCapture log;
        poller.start();
        QVERIFY(test::driveUntil(
            clock, [&] { return records.size() >= 2; }, 30s));
        QCOMPARE(times, (QList<qint64>{0, 6000, 8000}));
        QCOMPARE(errors, QList<qint64>{5000});
        QCOMPARE(records, (QList<qint64>{6000, 8000}));
        QCOMPARE(log.linesStartingWith("[OtaProgressPoller] poll error: ").size(), 1);
        // Stops the poller before it leaves scope while the client it uses is still alive.
        poller.dispose();
    }

    // dispose() while the only request is still waiting: 10 s of fake time later, there is no
    // second request. The abandoned poll emits neither progress nor an error.
    void pollerDisposeDuringPoll() {
        cam->script("/api/v1/ota/progress", {SimAnswer::silence()});
        OtaProgressPoller poller(*client, clock);
        QSignalSpy records(&poller, &OtaProgressPoller::progress);
        QSignalSpy errors(&poller, &OtaProgressPoller::pollError);
        poller.start();
        QVERIFY(test::driveUntil(
            clock, [&] { return cam->requests().size() == 1; }, 1s));
        poller.dispose();
        clock.advance(10s);
        test::settle();
        QCOMPARE(cam->requests().size(), 1);
        QCOMPARE(records.size(), 0);
        QCOMPARE(errors.size(), 0);
    }

    void pollerDisposeBeforeAnswer() {
        SimAnswer slow = json(200, "{\"state\":\"DOWNLOADING\"}");
        // The delay is in real milliseconds, which is why this test waits on real events rather
        // than the fake clock.
        slow.delayMs = 300;
        cam->script("/api/v1/ota/progress", {slow});
        OtaProgressPoller poller(*client, clock);
        QSignalSpy records(&poller, &OtaProgressPoller::progress);
        poller.start();
        // Real events only: the answer is due in real time, not on the fake clock.
        QTRY_COMPARE_WITH_TIMEOUT(cam->requests().size(), 1, 2000);
        poller.dispose();
        // Waits well past the 300 ms delay, so the answer does arrive after dispose() and must be
        // dropped.
        test::settle(600);
        QCOMPARE(records.size(), 0);
    }
};

ORV_TEST_MAIN(TestLocalOtaClient)
#include "tst_local_ota_client.moc"
