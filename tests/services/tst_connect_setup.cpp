#include "cam_holder_fixture.h"
#include "core/log.h"
#include "services/clock/clock_sync_service.h"
#include "services/events/solar_events_client.h"
#include "sim_events.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QElapsedTimer>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

// Notes how many "/events" requests the camera had seen when the set-up said it was done.
QCoro::Task<> noteInitDone(CamNotifier* notifier, CamSim* cam, qsizetype* eventsAtDone) {
    auto done = notifier->connectInitDone();
    co_await done;
    *eventsAtDone = cam->requestsTo("/events").size();
}

QCoro::Task<> noteDone(CamNotifier* notifier, bool* done) {
    auto wait = notifier->connectInitDone();
    co_await wait;
    *done = true;
}

QByteArray statusBody(const SimJson& status) {
    return QByteArray::fromStdString(status.dump());
}

} // namespace

class TestConnectSetup : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<test::CamHolderFixture> holder;
    std::unique_ptr<ClockSyncService> clockSync;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<SimEvents> events;

    bool setUpDone() const { return !cam->requestsTo("/events").isEmpty(); }

    // A set-up against a camera that answers needs no fake time at all; waiting on the network
    // alone keeps a slow machine from running into a time-out that never happens for real.
    static bool network(const std::function<bool()>& done) {
        QElapsedTimer bound;
        bound.start();
        while (!done() && bound.elapsed() < 10000)
            test::settle(5);
        return done();
    }

    void selectAndSetUp() {
        holder->notifier.selectEndpoint(test::endpointOf(*cam));
        QVERIFY(network([&] { return setUpDone() && events->openStreams() == 1; }));
    }

    // As test::run, with fake time moving only after a longer real quiet: the waits below poll
    // a camera over real sockets between their fake pauses.
    template <typename T> T drive(QCoro::Task<T>&& task) {
        test::detail::Outcome<T> outcome;
        auto collector = test::detail::collect(&task, &outcome);
        if (!test::driveUntil(
                clock, [&] { return outcome.done; }, std::chrono::hours(1), 40))
            qFatal("task did not finish");
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*outcome.value);
    }

    QStringList lines(const QByteArray& path) const {
        QStringList out;
        for (const SimRequest& r : cam->requestsTo(path))
            out.append(QString::fromUtf8(r.body));
        return out;
    }

private slots:
    void init() {
        clock.setUnixSeconds(1'750'000'000);
        holder = std::make_unique<test::CamHolderFixture>(clock);
        // No time servers: the clock is set from the PC at once.
        clockSync = std::make_unique<ClockSyncService>(clock, holder->notifier, QStringList{});
        holder->notifier.setClockSyncService(clockSync.get());
        cam = test::startCamSim();
        events = std::make_unique<SimEvents>(*cam);
    }
    void cleanup() {
        holder->notifier.disconnect();
        events.reset();
        cam.reset();
        clockSync.reset();
        holder.reset();
    }

    void setUpRunsInOrder() {
        qsizetype eventsAtDone = -1;
        holder->notifier.selectEndpoint(test::endpointOf(*cam));
        QCOMPARE(holder->notifier.state().connectionState, CamConnectionState::connected);
        auto watcher = noteInitDone(&holder->notifier, cam.get(), &eventsAtDone);
        QVERIFY(network([&] { return setUpDone(); }));

        const QStringList all = cam->requestLines();
        QCOMPARE(all.first(), "GET /status");
        QCOMPARE(all.last(), "GET /events");
        // The clock sync runs alongside the writes; each keeps its own order.
        QStringList between = all.mid(1, all.size() - 2);
        const qsizetype night = between.indexOf("POST /config/nightmode");
        const qsizetype sleep = between.indexOf("POST /config/sleeptime");
        QVERIFY(night >= 0 && sleep > night);
        QVERIFY(between.indexOf("GET /status", sleep) > sleep);
        const qsizetype clockPost = between.indexOf("POST /config/clock_sync");
        QVERIFY(between.indexOf("GET /status", clockPost) > clockPost);
        between.sort();
        QCOMPARE(between, (QStringList{"GET /status", "GET /status", "POST /config/clock_sync",
                                       "POST /config/nightmode", "POST /config/sleeptime"}));

        QCOMPARE(lines("/config/nightmode"),
                 QStringList{R"({"onoff":"On","start":"10:00","end":"20:00"})"});
        QCOMPARE(lines("/config/sleeptime"),
                 QStringList{R"({"onoff":"Off","start":"00:00","end":"08:00"})"});
        const SimJson clockBody =
            SimJson::parse(cam->requestsTo("/config/clock_sync")[0].body.toStdString());
        QCOMPARE(clockBody["tz_offset_min"].get<int>(), 540);
        QCOMPARE(eventsAtDone, qsizetype(0));
    }

    void rejectedNightModeIsLoggedAndTheRestFollows() {
        cam->script("/config/nightmode", {SimAnswer::withStatus(400)});
        LogCapture log;
        selectAndSetUp();
        QCOMPARE(log.linesStartingWith("[CamNotifier] §4.7"),
                 QStringList{"[CamNotifier] §4.7 nightmode init failed: HTTP 400"});
        QCOMPARE(cam->requestsTo("/config/nightmode").size(), 1);
        QCOMPARE(cam->requestsTo("/config/sleeptime").size(), 1);
        QCOMPARE(cam->requestsTo("/status").size(), 3);
        QCOMPARE(holder->notifier.state().connectionState, CamConnectionState::connected);
    }

    void connectInitDoneAtOnceBeforeAnySelection() {
        const auto before = clock.elapsed();
        test::run(clock, holder->notifier.connectInitDone());
        QCOMPARE(clock.elapsed(), before);
    }

    void chargingEventsMergeIntoTheStatus() {
        selectAndSetUp();
        const CamStatus before = *holder->notifier.state().status;
        events->publish("Full", false);
        QVERIFY(
            network([&] { return holder->notifier.state().status->solarChargingState == "Full"; }));
        const CamStatus after = *holder->notifier.state().status;
        QCOMPARE(after.solarCharging, false);
        QCOMPARE(after, before.withCharging(false, "Full"));
    }

    void chargingEventWithoutStatusChangesNothing() {
        cam->script("/status", QList<SimAnswer>(3, SimAnswer::withStatus(503)));
        selectAndSetUp();
        auto* client = holder->notifier.findChild<SolarEventsClient*>();
        QVERIFY(client);
        // Both counters go with this function, and so do the connections that count into them.
        QObject counting;
        int delivered = 0;
        // Connected after the holder's own handler, so it sees each update after the holder did.
        connect(client, &SolarEventsClient::update, &counting, [&] { ++delivered; });
        int changes = 0;
        connect(&holder->notifier, &StateHolderBase::changed, &counting, [&] { ++changes; });
        events->publish("Full", true);
        QVERIFY(network([&] { return delivered == 1; }));
        QVERIFY(!holder->notifier.state().status);
        QCOMPARE(changes, 0);
    }

    // The clock sync runs alongside the two default writes: a camera that holds the clock post
    // unanswered (fake time stands still, so it is held for as long as this test likes) neither
    // delays the schedule posts nor the signal that the set-up is done.
    void heldClockSyncDoesNotDelayTheWrites() {
        cam->script("/config/clock_sync", QList<SimAnswer>(3, SimAnswer::silence()));
        bool initDone = false;
        holder->notifier.selectEndpoint(test::endpointOf(*cam));
        auto watcher = noteDone(&holder->notifier, &initDone);
        QVERIFY(network([&] { return initDone; }));
        QCOMPARE(clock.elapsed(), Duration::zero());
        QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 1);
        QCOMPARE(cam->requestsTo("/config/nightmode").size(), 1);
        QCOMPARE(cam->requestsTo("/config/sleeptime").size(), 1);
        QCOMPARE(cam->requestsTo("/status").size(), 2);
        QVERIFY(!setUpDone());

        // The set-up itself ends only with the clock sync: after its three attempts.
        QVERIFY(test::driveUntil(clock, [&] { return setUpDone(); }));
        QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 3);
        QVERIFY(clock.elapsed() >= Duration(3 * 8000 + 3800));
    }

    void lostStreamIsReportedAsSse() {
        QStringList reasons;
        holder->notifier.commLossHandler = [&](const QString& reason) {
            reasons.append(reason);
            holder->notifier.stopSolarEventsForRecovery();
        };
        selectAndSetUp();
        events->dropStreams();
        QVERIFY(network([&] { return !reasons.isEmpty(); }));
        clock.advance(60s);
        test::settle();
        QCOMPARE(reasons, QStringList{"sse"});
        QCOMPARE(cam->requestsTo("/events").size(), 1);

        // Found again: the whole set-up runs once more and opens a new stream.
        cam->clearRequests();
        drive(holder->notifier.reconnectAfterRecovery(test::endpointOf(*cam)));
        QCOMPARE(cam->requestsTo("/config/nightmode").size(), 1);
        // The stream opens once the set-up's clock sync is done, after the call returned.
        QVERIFY(network([&] { return !cam->requestsTo("/events").isEmpty(); }));
        QCOMPARE(cam->requestsTo("/events").size(), 1);
    }

    // A loss noticed while the set-up still runs (a slow clock sync): the end of that set-up
    // must not reopen the stream in the middle of the recovery; the reconnection opens it.
    void lossDuringTheSetUpKeepsTheStreamClosed() {
        SimAnswer slow;
        slow.delayMs = 300;
        cam->script("/config/clock_sync", {slow});
        holder->notifier.selectEndpoint(test::endpointOf(*cam));
        QVERIFY(network([&] { return !cam->requestsTo("/config/clock_sync").isEmpty(); }));
        holder->notifier.stopSolarEventsForRecovery();
        holder->notifier.setRecoveryWaiting(true);
        // The set-up ends with the clock sync's closing status read.
        QVERIFY(network([&] { return cam->requestsTo("/status").size() == 3; }));
        test::settle(100);
        QCOMPARE(cam->requestsTo("/events").size(), 0);
        QCOMPARE(holder->notifier.state().connectionState, CamConnectionState::waitingRecovery);

        drive(holder->notifier.reconnectAfterRecovery(test::endpointOf(*cam)));
        QVERIFY(network([&] { return events->openStreams() == 1; }));
        QCOMPARE(cam->requestsTo("/events").size(), 1);
    }

    // The camera never stopped answering: it is connected again with a status read and its
    // event stream, and none of the connect-time writes.
    void resumeAfterRecoveryWritesNothing() {
        selectAndSetUp();
        holder->notifier.stopSolarEventsForRecovery();
        holder->notifier.setRecoveryWaiting(true);
        QVERIFY(network([&] { return events->openStreams() == 0; }));
        cam->clearRequests();
        drive(holder->notifier.resumeAfterRecovery());
        QVERIFY(network([&] { return events->openStreams() == 1; }));
        test::settle(100);
        QCOMPARE(cam->requestLines(), (QStringList{"GET /status", "GET /events"}));
        QCOMPARE(holder->notifier.state().connectionState, CamConnectionState::connected);
    }

    // Another camera selected while the first one's stream is open and sending: that stream is
    // closed with the selection, not when the new camera's set-up ends (held here by a clock
    // post that goes unanswered), so the first camera's events never reach the new camera's
    // status and the end of its stream is no loss of the new one.
    void switchingCamerasLeavesTheFirstStreamBehind() {
        QStringList reasons;
        holder->notifier.commLossHandler = [&](const QString& reason) { reasons.append(reason); };
        selectAndSetUp();
        events->publish("Full", false);
        QVERIFY(
            network([&] { return holder->notifier.state().status->solarChargingState == "Full"; }));

        auto next = test::startCamSim();
        QVERIFY(next);
        next->status()["device_id"] = "ORVQX-0002";
        next->setMac(QStringLiteral("AA:BB:CC:00:00:02"));
        next->status()["solar_charging_state"] = "No";
        next->status()["solar_charging"] = false;
        next->script("/config/clock_sync", QList<SimAnswer>(3, SimAnswer::silence()));
        SimEvents nextEvents(*next);
        holder->notifier.selectEndpoint(test::endpointOf(*next));
        QVERIFY(network([&] { return events->openStreams() == 0; }));
        QVERIFY(network([&] {
            const auto& status = holder->notifier.state().status;
            return status && status->deviceId == "ORVQX-0002" &&
                   next->requestsTo("/status").size() == 2;
        }));
        // The first camera goes on announcing and then drops whatever it still holds open.
        events->publish("Charging", true);
        events->dropStreams();
        test::settle(100);
        QCOMPARE(holder->notifier.state().status->solarChargingState, QStringLiteral("No"));
        QVERIFY(reasons.isEmpty());
        QCOMPARE(next->requestsTo("/events").size(), 0);

        // Once the clock post has run through its attempts, the new camera's own stream opens
        // and only its events count.
        QVERIFY(test::driveUntil(clock, [&] { return nextEvents.openStreams() == 1; }));
        // Long enough for a stream of the first camera to have been asked for again, not for
        // the new one's to fall silent.
        clock.advance(40s);
        test::settle(100);
        nextEvents.publish("Full", true);
        QVERIFY(
            network([&] { return holder->notifier.state().status->solarChargingState == "Full"; }));
        QVERIFY(holder->notifier.state().status->solarCharging);
        QVERIFY(reasons.isEmpty());
        QCOMPARE(cam->requestsTo("/events").size(), 1);
        QCOMPARE(next->requestsTo("/events").size(), 1);
        holder->notifier.commLossHandler = nullptr;
        holder->notifier.disconnect();
    }

    // A set-up still running when another camera is selected, or when the lost camera is
    // reconnected at another address, stops before its next step: its defaults never reach the
    // camera now current, which gets its own set-up once.
    void overtakenSetUpWritesNothingToTheNextCamera_data() {
        QTest::addColumn<bool>("reconnection");
        QTest::newRow("another camera selected") << false;
        QTest::newRow("reconnected elsewhere") << true;
    }

    void overtakenSetUpWritesNothingToTheNextCamera() {
        QFETCH(bool, reconnection);
        SimAnswer slow;
        slow.delayMs = 300;
        cam->script("/config/nightmode", {slow});
        holder->notifier.selectEndpoint(test::endpointOf(*cam));
        QVERIFY(network([&] { return !cam->requestsTo("/config/nightmode").isEmpty(); }));

        auto next = test::startCamSim();
        QVERIFY(next);
        SimEvents nextEvents(*next);
        if (reconnection)
            drive(holder->notifier.reconnectAfterRecovery(test::endpointOf(*next)));
        else
            holder->notifier.selectEndpoint(test::endpointOf(*next));
        QVERIFY(network([&] { return nextEvents.openStreams() == 1; }));
        // The first camera's slow answer has come and gone.
        test::settle(500);

        QCOMPARE(cam->requestsTo("/config/sleeptime").size(), 0);
        QCOMPARE(cam->requestsTo("/events").size(), 0);
        for (const QByteArray path :
             {"/config/nightmode", "/config/sleeptime", "/config/clock_sync"})
            QCOMPARE(next->requestsTo(path).size(), 1);
        QCOMPARE(next->requestsTo("/events").size(), 1);
        QCOMPARE(holder->notifier.state().endpoint->ip, next->host());
        holder->notifier.disconnect();
    }

    void rebootWait_data() {
        QTest::addColumn<bool>("goesDown");
        QTest::newRow("old version, two failed polls, new version") << true;
        QTest::newRow("never goes down") << false;
    }
    void rebootWait() {
        QFETCH(bool, goesDown);
        selectAndSetUp();
        cam->clearRequests();
        const QByteArray old = statusBody(cam->status());
        if (goesDown) {
            cam->script("/status", {SimAnswer::withStatus(200, old), SimAnswer::withStatus(503),
                                    SimAnswer::withStatus(503)});
            cam->status()["fw_version"] = "1.5.0";
        }
        LogCapture log;
        const auto started = clock.elapsed();
        const std::optional<QString> version = drive(holder->notifier.rebootAndRecoverAfterOta());
        QCOMPARE(cam->reboots(), 1);
        QVERIFY(log.contains("[CamNotifier] OTA後 reboot 要求送信"));
        if (goesDown) {
            QCOMPARE(version, std::optional<QString>("1.5.0"));
            QCOMPARE(holder->notifier.state().status->fwVersion, "1.5.0");
            QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 1);
            QVERIFY(clock.elapsed() - started < 10s);
        } else {
            QCOMPARE(version, std::optional<QString>("1.4.2"));
            QVERIFY(log.contains("[CamNotifier] OTA後 復帰をタイムアウト内に確認できませんでした"));
            QVERIFY(clock.elapsed() - started >= CamNotifier::rebootDeadline);
            QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 0);
        }
    }

    void rebootWaitWithoutAStatus() {
        // Every read of the set-up fails, so no version is known before the reboot.
        cam->script("/status", QList<SimAnswer>(3, SimAnswer::withStatus(503)));
        selectAndSetUp();
        QVERIFY(!holder->notifier.state().status);
        cam->clearRequests();
        // Answers alone do not end the wait; only one after a failed poll does.
        cam->script("/status", {SimAnswer::withStatus(200, statusBody(cam->status())),
                                SimAnswer::withStatus(200, statusBody(cam->status())),
                                SimAnswer::withStatus(503)});
        const std::optional<QString> version = drive(holder->notifier.rebootAndRecoverAfterOta());
        QCOMPARE(version, std::optional<QString>("1.4.2"));
        // Four polls, then the status read and the clock sync's own read.
        QCOMPARE(cam->requestsTo("/status").size(), 4 + 2);
    }

    void resyncAfterRecovery_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("answers the first poll") << true;
        QTest::newRow("stays away") << false;
    }
    void resyncAfterRecovery() {
        QFETCH(bool, reachable);
        selectAndSetUp();
        cam->clearRequests();
        if (!reachable)
            cam->script("/status", QList<SimAnswer>(20, SimAnswer::silence()));
        QList<qint64> polls;
        const auto started = clock.elapsed();
        connect(cam.get(), &CamSim::requestReceived, this, [&](const QByteArray& path) {
            if (path == "/status")
                polls.append((clock.elapsed() - started).count());
        });
        LogCapture log;
        drive(holder->notifier.resyncClockAfterRecovery());
        if (reachable) {
            QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 1);
            QCOMPARE(polls.size(), 3); // the poll, the status read, the clock sync's own read
        } else {
            // Each poll is bounded by 3 s and followed by 2 s, until 35 s are over.
            QCOMPARE(polls, (QList<qint64>{0, 5000, 10000, 15000, 20000, 25000, 30000}));
            QVERIFY(log.contains("[CamNotifier] §4.7 復帰確認できず clock_sync 再送をスキップ"));
            QCOMPARE(cam->requestsTo("/config/clock_sync").size(), 0);
        }
        disconnect(cam.get(), &CamSim::requestReceived, this, nullptr);
    }
};

ORV_TEST_MAIN(TestConnectSetup)
#include "tst_connect_setup.moc"
