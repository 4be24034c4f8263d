/*
 * Tests ClockSyncService against a fake clock, a simulated camera and a list of SNTP responders.
 * Before each test, init sets the fake clock and builds a fresh holder, camera and event stream.
 * selectCam runs the camera's connect-time set-up to its end and then clears the request log, so
 * each test sees only the requests its own syncClock call makes. The checks cover which source and
 * server end up in the posted clock body, the fake time spent waiting, the timezone offset and
 * error cases; isoText checks the ISO text formatting on its own.
 */
#include "cam_holder_fixture.h"
#include "services/clock/clock_sync_service.h"
#include "sim_events.h"
#include "sim_fixture.h"
#include "sntp_responder.h"
#include "test_main.h"

#include <QDateTime>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;
using Mode = test::SntpResponder::Mode;

namespace {

// Fake PC time in seconds. When no server answers, the posted utc_unix is this value plus the fake
// seconds spent waiting.
constexpr qint64 pcUnix = 1'700'000'000;
constexpr qint64 serverMs = 1'700'000'123'250;

} // namespace

class TestClockSyncService : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<test::CamHolderFixture> holder;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<SimEvents> events; // keeps the event stream of the set-up open
    std::vector<std::unique_ptr<test::SntpResponder>> servers;

    // Names keep the order of servers, so a row's serverIndex points at the same responder in both
    // lists.
    QStringList serverNames() const {
        QStringList names;
        for (const auto& s : servers)
            names.append(s->name());
        return names;
    }

    SimJson lastClockBody() const {
        return SimJson::parse(cam->requestsTo("/config/clock_sync").constLast().body.toStdString());
    }

    // The set-up also posts to the camera, so the request log is cleared only after the set-up has
    // settled. Otherwise requestLines would show more than this sync's own post and read.
    void selectCam() {
        holder->notifier.selectEndpoint(test::endpointOf(*cam));
        // The whole connect-time set-up: it ends by opening the event stream.
        QVERIFY(test::driveUntil(clock, [&] { return !cam->requestsTo("/events").isEmpty(); }));
        test::settle();
        cam->clearRequests();
    }

private slots:
    // Runs before every test and every data row. Clearing servers stops one row's responders from
    // being counted in the next row.
    void init() {
        clock.setUnixSeconds(pcUnix);
        holder = std::make_unique<test::CamHolderFixture>(clock);
        cam = test::startCamSim();
        events = std::make_unique<SimEvents>(*cam);
        servers.clear();
    }
    // SimEvents is built on *cam, so it is released before the camera.
    void cleanup() {
        events.reset();
        cam.reset();
        holder.reset();
    }

    void outcomes_data() {
        QTest::addColumn<QList<Mode>>("modes");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("serverIndex"); // -1: none
        QTest::addColumn<qint64>("elapsedMs");
        const Mode g = Mode::good;
        const Mode s = Mode::silent;
        // Rows suggest each silent server costs 3000 ms of fake time: two silent servers before an
        // answer give 6000, three silent give 9000. The manual flag only decides the source when
        // nobody answers: "manual" or "device".
        QTest::newRow("first answers") << QList{g, g, g} << false << "sntp" << 0 << qint64(0);
        QTest::newRow("first answers, manual")
            << QList{g, s, s} << true << "sntp" << 0 << qint64(0);
        QTest::newRow("only the third") << QList{s, s, g} << false << "sntp" << 2 << qint64(6000);
        // Unusable answers are passed over at once, so the third server is reached with no fake
        // time spent.
        QTest::newRow("unusable answers skipped")
            << QList{Mode::stratumZero, Mode::wrongOriginate, g} << false << "sntp" << 2
            << qint64(0);
        QTest::newRow("none, manual") << QList{s, s, s} << true << "manual" << -1 << qint64(9000);
        QTest::newRow("none") << QList{s, s, s} << false << "device" << -1 << qint64(9000);
    }
    void outcomes() {
        QFETCH(QList<Mode>, modes);
        QFETCH(bool, manual);
        QFETCH(QString, source);
        QFETCH(int, serverIndex);
        QFETCH(qint64, elapsedMs);
        for (Mode mode : modes)
            servers.push_back(std::make_unique<test::SntpResponder>(mode, serverMs));
        ClockSyncService service(clock, holder->notifier, serverNames());
        // Registered before the camera is selected, so the connect-time set-up runs its sync
        // through this service.
        holder->notifier.setClockSyncService(&service);
        selectCam();
        const auto started = clock.elapsed();
        const qint64 startUnix = clock.nowUnixSeconds();
        // 540 is the tz offset in minutes; the body must carry exactly this value as
        // tz_offset_min.
        test::run(clock, service.syncClock(manual, 540));
        QCOMPARE((clock.elapsed() - started).count(), elapsedMs);
        QCOMPARE(cam->requestLines(), (QStringList{"POST /config/clock_sync", "GET /status"}));
        const SimJson body = lastClockBody();
        QCOMPARE(QString::fromStdString(body["source"].get<std::string>()), source);
        QCOMPARE(body["tz_offset_min"].get<qint64>(), 540);
        if (serverIndex < 0) {
            QVERIFY(body["sntp_server"].is_null());
            // Whole seconds of waiting are added to the start time, e.g. in "none": 1'700'000'000
            // + 9000/1000 = 1'700'000'009.
            const qint64 pcNow = startUnix + elapsedMs / 1000;
            QCOMPARE(body["utc_unix"].get<qint64>(), pcNow);
            QCOMPARE(QString::fromStdString(body["utc_iso8601"].get<std::string>()),
                     QDateTime::fromSecsSinceEpoch(pcNow, Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                         QStringLiteral(".000Z"));
        } else {
            QCOMPARE(QString::fromStdString(body["sntp_server"].get<std::string>()),
                     servers[serverIndex]->name());
            // Integer division drops the milliseconds: 1'700'000'123'250 / 1000 = 1'700'000'123.
            QCOMPARE(body["utc_unix"].get<qint64>(), serverMs / 1000);
            QCOMPARE(body["utc_iso8601"].get<std::string>(), "2023-11-14T22:15:23.250Z");
        }
        // The closing read starts no further sync even on a camera that forgets.
        test::settle();
        QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 1);
    }

    // With no offset given, the service uses the PC's local offset at pcUnix. An explicit 0 is
    // sent as 0, not replaced by the local offset.
    void pcOffsetWhenNoneIsGiven() {
        ClockSyncService service(clock, holder->notifier, QStringList{});
        selectCam();
        test::run(clock, service.syncClock());
        const qint64 local =
            QDateTime::fromSecsSinceEpoch(pcUnix, Qt::LocalTime).offsetFromUtc() / 60;
        QCOMPARE(lastClockBody()["tz_offset_min"].get<qint64>(), local);
        test::run(clock, service.syncClock(false, 0));
        QCOMPARE(lastClockBody()["tz_offset_min"].get<qint64>(), 0);
    }

    // No clock was set, so no caller may report one: the sync fails before asking anybody.
    void withoutCameraItFailsAndSendsNothing() {
        servers.push_back(std::make_unique<test::SntpResponder>(Mode::good, serverMs));
        ClockSyncService service(clock, holder->notifier, serverNames());
        try {
            test::run(clock, service.syncClock(true));
            QFAIL("a sync without a camera succeeded");
        } catch (const ClockSyncError& e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to sync clock: Camera not connected"));
        }
        // The responder counts its requests; zero shows the failure came before any server was
        // asked.
        QCOMPARE(servers.front()->requests(), 0);
        QVERIFY(cam->requests().isEmpty());
    }

    void failedPostFails() {
        ClockSyncService service(clock, holder->notifier, QStringList{});
        selectCam();
        // A 400 reply to the clock post must raise ClockSyncError and must stop the status read
        // that normally follows the post.
        cam->script("/config/clock_sync", {SimAnswer::withStatus(400)});
        try {
            test::run(clock, service.syncClock());
            QFAIL("a rejected clock post succeeded");
        } catch (const ClockSyncError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Failed to sync clock: ")),
                     qPrintable(e.message()));
        }
        QVERIFY(cam->requestsTo("/status").isEmpty());
    }

    // Rows show milliseconds always printed with three digits, widened to six only when
    // microseconds are nonzero: 250007 µs gives .250007.
    void isoText_data() {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole second")
            << qint64(1'700'000'000'000'000) << "2023-11-14T22:13:20.000Z";
        QTest::newRow("milliseconds")
            << qint64(1'700'000'000'250'000) << "2023-11-14T22:13:20.250Z";
        QTest::newRow("microseconds")
            << qint64(1'700'000'000'250'007) << "2023-11-14T22:13:20.250007Z";
        QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    }
    void isoText() {
        QFETCH(qint64, us);
        QFETCH(QString, text);
        QCOMPARE(utcIso8601(WallTime(std::chrono::microseconds(us))), text);
    }
};

ORV_TEST_MAIN(TestClockSyncService)
#include "tst_clock_sync_service.moc"
