/*
 * Tests PreviewController through a fixture that provides a holder with the camera notifier and
 * app prefs, a fake clock, a fake wake lock, a fake recovery and a simulated camera. The
 * transitions test replays named steps and checks the resulting mode, liveRequested flag, source,
 * sleep transitions and error text. It also checks two invariants: the source in the state is the
 * one the recovery watches, and it is the only one holding the wake lock. Other tests give the
 * fake wake lock a delay on the fake clock, so that starts, stops and camera changes overlap. They
 * then check that one source is left, that lock calls stay balanced, and that destroying the
 * controller mid-operation writes no further state.
 */
#include "core/log.h"
#include "preview_controller_fixture.h"
#include "services/clock/clock_sync_service.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// The names follow the declaration order of PreviewMode. Modes are compared as names so a failure
// prints something readable.
QString modeName(PreviewMode mode) {
    static const char* names[] = {"snapshot", "live", "loading", "error", "paused"};
    return names[int(mode)];
}

// The names follow the declaration order of SleepTransition, so the recorded transitions can be
// compared as strings.
QString transitionName(SleepTransition t) {
    static const char* names[] = {"autoPaused", "enteredIdle", "autoResumed", "exitedIdle"};
    return names[int(t)];
}

} // namespace

class TestPreviewController : public QObject, public test::PreviewControllerFixture {
    Q_OBJECT

    void setQuality(DefaultQuality quality) {
        // Only defaultQuality is replaced. The other prefs keep their current values through
        // copyWith.
        holder->appPrefs.update(holder->appPrefs.state().copyWith({.defaultQuality = quality}));
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // With no camera selected, the first snapshot ends in the error without any snapshot request
    // reaching the simulated camera.
    void firstSnapshotWithoutCamera() {
        makeController();
        QCOMPARE(controller->state().mode, PreviewMode::error);
        QCOMPARE(controller->state().error, PreviewController::snapshotFailedText);
        QCOMPARE(snapshotReads(), 0);
    }

    // A typed address that cannot make a stream URL: live ends in the preview's error, with no
    // source made, no wake lock taken and nothing watched.
    void liveForATypedAddressThatCannotStream_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("with a port") << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("a scheme") << QStringLiteral("http://127.0.0.1");
        QTest::newRow("a trailing dot") << QStringLiteral("192.168.1.");
        QTest::newRow("empty") << QString();
        QTest::newRow("an IPv6 literal") << QStringLiteral("::1");
    }
    void liveForATypedAddressThatCannotStream() {
        QFETCH(QString, address);
        // The address is set before the controller is built, so its first snapshot already fails.
        holder->notifier.setManualEndpoint(address);
        makeController();
        QCOMPARE(controller->state().error, PreviewController::snapshotFailedText);
        test::run(clock, controller->showLive());
        QCOMPARE(modeName(controller->state().mode), modeName(PreviewMode::error));
        QCOMPARE(controller->state().error, PreviewController::liveFailedText);
        // liveRequested stays true after the failed start, which is why the retry asks for live
        // again.
        QVERIFY(controller->state().liveRequested);
        QVERIFY(!controller->state().source);
        QVERIFY(wakeLock.calls.isEmpty());
        QVERIFY(!recovery.calls.contains("attach"));
        QVERIFY(sim->requests().isEmpty());
        // "再試行" asks for live again, with the same end.
        test::run(clock, controller->retry());
        QCOMPARE(controller->state().error, PreviewController::liveFailedText);
        QVERIFY(wakeLock.calls.isEmpty());
    }

    void transitions_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("liveRequested");
        QTest::addColumn<bool>("source");
        QTest::addColumn<QStringList>("sleep");
        QTest::addColumn<QString>("error");

        // Each row gives the steps, then the expected mode, liveRequested, whether a source
        // exists, the sleep transitions and the error text. For example, "live, stop" leaves the
        // preview paused with live still requested, while "live, pause" returns to the snapshot
        // and clears the request.
        QTest::newRow("first snapshot")
            << QStringList{} << "snapshot" << false << false << QStringList{} << "";
        QTest::newRow("live") << QStringList{"live"} << "live" << true << true << QStringList{}
                              << "";
        QTest::newRow("live, stop")
            << QStringList{"live", "stop"} << "paused" << true << false << QStringList{} << "";
        QTest::newRow("live, pause")
            << QStringList{"live", "pause"} << "snapshot" << false << false << QStringList{} << "";
        QTest::newRow("stop without source")
            << QStringList{"stop"} << "snapshot" << false << false << QStringList{} << "";
        QTest::newRow("pause without source")
            << QStringList{"pause"} << "snapshot" << false << false << QStringList{} << "";
        QTest::newRow("live, stop, resume") << QStringList{"live", "stop", "resume"} << "live"
                                            << true << true << QStringList{} << "";
        QTest::newRow("live, stop, retry") << QStringList{"live", "stop", "retry"} << "live" << true
                                           << true << QStringList{} << "";
        QTest::newRow("snapshot fails")
            << QStringList{"failSnapshot", "snapshot"} << "error" << false << false << QStringList{}
            << PreviewController::snapshotFailedText;
        QTest::newRow("snapshot fails, retry")
            << QStringList{"failSnapshot", "snapshot", "retry"} << "snapshot" << false << false
            << QStringList{} << "";
        QTest::newRow("live, no camera")
            << QStringList{"disconnect", "live"} << "error" << true << false << QStringList{}
            << PreviewController::noCameraText;
        // In sleep mode a playing live is auto-paused and later auto-resumed. A snapshot only
        // enters and exits idle.
        QTest::newRow("live, sleep on, sleep off")
            << QStringList{"live", "sleepOn", "sleepOff"} << "live" << true << true
            << QStringList{"autoPaused", "autoResumed"} << "";
        QTest::newRow("live, sleep on") << QStringList{"live", "sleepOn"} << "snapshot" << false
                                        << false << QStringList{"autoPaused"} << "";
        QTest::newRow("snapshot, sleep on, sleep off")
            << QStringList{"snapshot", "sleepOn", "sleepOff"} << "snapshot" << false << false
            << QStringList{"enteredIdle", "exitedIdle"} << "";
        QTest::newRow("live by hand during sleep resumes nothing")
            << QStringList{"live", "sleepOn", "tapLive", "sleepOff"} << "live" << true << true
            << QStringList{"autoPaused", "exitedIdle"} << "";
        // "defer" alone drops live back to the snapshot. The sleep-off that follows auto-resumes
        // it.
        QTest::newRow("back during sleep, sleep off")
            << QStringList{"live", "defer", "sleepOff"} << "live" << true << true
            << QStringList{"autoResumed"} << "";
        QTest::newRow("back during sleep")
            << QStringList{"live", "defer"} << "snapshot" << false << false << QStringList{} << "";
        // The fake recovery reports that it is not in the normal phase. A tap on live then stays
        // on the snapshot and asks the recovery to check now, which is verified at the end.
        QTest::newRow("tap live during a recovery")
            << QStringList{"recovering", "tapLive"} << "snapshot" << false << false << QStringList{}
            << "";
    }

    void transitions() {
        QFETCH(QStringList, steps);
        QFETCH(QString, mode);
        QFETCH(bool, liveRequested);
        QFETCH(bool, source);
        QFETCH(QStringList, sleep);
        QFETCH(QString, error);

        // A camera is selected before the controller is built, so the first snapshot succeeds.
        selectCamera();
        makeController();
        QStringList transitions;
        for (const QString& step : steps) {
            if (step == "live")
                test::run(clock, controller->showLive());
            else if (step == "snapshot")
                test::run(clock, controller->showSnapshot());
            else if (step == "stop")
                test::run(clock, controller->stopLive());
            else if (step == "pause")
                test::run(clock, controller->pauseLive());
            else if (step == "resume")
                test::run(clock, controller->resumeLive());
            else if (step == "retry")
                test::run(clock, controller->retry());
            else if (step == "sleepOn")
                transitions.append(transitionName(controller->onSleepModeChanged(true)));
            else if (step == "sleepOff")
                transitions.append(transitionName(controller->onSleepModeChanged(false)));
            else if (step == "tapLive")
                controller->onUserTapLive();
            else if (step == "defer")
                controller->deferAutoResumeAfterSleep();
            else if (step == "failSnapshot")
                sim->script("/snapshot", {sim::SimAnswer::withStatus(503)});
            else if (step == "disconnect")
                holder->notifier.disconnect();
            else if (step == "recovering")
                recovery.normal = false;
        }
        const PreviewState& state = controller->state();
        QCOMPARE(modeName(state.mode), mode);
        QCOMPARE(state.liveRequested, liveRequested);
        QCOMPARE(bool(state.source), source);
        QCOMPARE(transitions, sleep);
        QCOMPARE(state.error.value_or(QString()), error);
        // The source in the state is the one watched and the only one holding the wake lock.
        QCOMPARE(recovery.attached, state.source);
        // held is the number of enables minus the number of disables. For example, live then stop
        // records {true, false} and gives 0, and only a row ending with a source may leave 1.
        const int held = int(wakeLock.calls.count(true)) - int(wakeLock.calls.count(false));
        QCOMPARE(held, source ? 1 : 0);
        if (source)
            QVERIFY(state.source->wakelockOn());
        if (steps.contains("recovering"))
            QCOMPARE(recovery.calls, QStringList{"checkNow"});
    }

    // A start made while a stop or a pause waits for the wake lock: whichever ends first, the new
    // source is the one in the state, watched and holding the lock; the old one is stopped and
    // detached.
    void startDuringAStopsWait_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("startMs");
        QTest::newRow("stop, start ends first") << "stop" << 500;
        QTest::newRow("stop, start ends last") << "stop" << 3000;
        QTest::newRow("pause, start ends first") << "pause" << 500;
        QTest::newRow("pause, start ends last") << "pause" << 3000;
    }
    void startDuringAStopsWait() {
        QFETCH(QString, step);
        QFETCH(int, startMs);
        selectCamera();
        makeController();
        test::run(clock, controller->showLive());
        const auto old = controller->state().source;
        QVERIFY(old);
        recovery.calls.clear();
        // The fake lock now completes on the fake clock. The stop's release waits 2 s, while the
        // start's delay is either 500 ms or 3000 ms, so the start ends either before or after the
        // stop.
        wakeLock.clock = &clock;
        wakeLock.delay = 2s;
        auto stopping = step == "stop" ? controller->stopLive() : controller->pauseLive();
        wakeLock.delay = Duration(startMs);
        auto starting = controller->showLive();
        // Both tasks were created before either is driven, so their waits overlap.
        test::run(clock, stopping);
        test::run(clock, starting);
        test::settle();
        // Advancing 5 s goes past both delays, so nothing is left pending when the state is
        // checked.
        clock.advance(5s);

        const PreviewState& state = controller->state();
        QCOMPARE(modeName(state.mode), QStringLiteral("live"));
        QVERIFY(state.source);
        QVERIFY(state.source != old);
        QVERIFY(state.source->wakelockOn());
        QVERIFY(!old->wakelockOn());
        QCOMPARE(recovery.attached, state.source);
        QCOMPARE(recovery.calls.last(), QStringLiteral("attach"));
        QCOMPARE(recovery.calls.count(QStringLiteral("attach")), 1);
        // One release of the old source's lock, one take of the new one's.
        QCOMPARE(wakeLock.calls, (QList<bool>{true, false, true}));
    }

    void useFhdIsFixedAtConstruction_data() {
        QTest::addColumn<bool>("fhd");
        QTest::newRow("fhd") << true;
        QTest::newRow("720p") << false;
    }

    void useFhdIsFixedAtConstruction() {
        QFETCH(bool, fhd);
        // The quality pref is read when the controller is built. Changing it afterwards must
        // change neither useFhd nor the resolution of a source started later.
        setQuality(fhd ? DefaultQuality::fhd : DefaultQuality::hd);
        selectCamera();
        makeController();
        QCOMPARE(controller->state().useFhd, fhd);
        setQuality(fhd ? DefaultQuality::hd : DefaultQuality::fhd);
        test::run(clock, controller->showLive());
        QCOMPARE(controller->state().useFhd, fhd);
        QCOMPARE(controller->state().source->res, fhd ? QString("fhd") : QString("720p"));
    }

    void overlappingStartsKeepOneSource() {
        selectCamera();
        makeController();
        wakeLock.clock = &clock;
        // The second start begins 300 ms into the first one's 1 s wait. Both take the lock, and
        // the source that is dropped gives it back.
        wakeLock.delay = 1s;
        auto first = controller->showLive();
        clock.advance(300ms);
        auto second = controller->showLive();
        test::run(clock, first);
        test::run(clock, second);
        test::settle();
        clock.advance(2s);
        const auto kept = controller->state().source;
        QVERIFY(kept);
        QVERIFY(kept->wakelockOn());
        QCOMPARE(recovery.attached, kept);
        // Two enables, one disable: only the kept source holds the lock.
        QCOMPARE(wakeLock.calls.count(true), 2);
        QCOMPARE(wakeLock.calls.count(false), 1);
    }

    // Live for one camera waits for the wake lock while another is selected: that start ends
    // without playing, whether or not the new camera's live started meanwhile, and gives the
    // lock back.
    void anotherCameraSelectedWhileLiveStarts_data() {
        QTest::addColumn<bool>("liveForTheNewOne");
        QTest::newRow("the new camera's live starts at once") << true;
        QTest::newRow("the new camera only selected") << false;
    }

    void anotherCameraSelectedWhileLiveStarts() {
        QFETCH(bool, liveForTheNewOne);
        selectCamera();
        makeController();
        auto other = test::startCamSim();
        QVERIFY(other);
        wakeLock.clock = &clock;
        // The first start waits 2 s for the lock. After 500 ms another camera is selected, and the
        // delay drops to 0, so a start for the new camera takes the lock at once.
        wakeLock.delay = 2s;
        auto first = controller->showLive();
        clock.advance(500ms);
        holder->notifier.selectEndpoint(test::endpointOf(*other));
        wakeLock.delay = 0ms;
        std::optional<QCoro::Task<>> second;
        if (liveForTheNewOne)
            second.emplace(controller->showLive());
        test::run(clock, first);
        if (second)
            test::run(clock, *second);
        clock.advance(5s);
        test::settle();

        const PreviewState& state = controller->state();
        if (liveForTheNewOne) {
            QVERIFY(state.source);
            // The kept source's address is the other simulated camera's host, so it belongs to the
            // new camera and not to the first one.
            QCOMPARE(state.source->endpoint.ip, other->host());
            QVERIFY(state.source->wakelockOn());
            QCOMPARE(recovery.attached, state.source);
        } else {
            QVERIFY(!state.source);
            QVERIFY(!recovery.attached);
        }
        QCOMPARE(recovery.calls.count("attach"), liveForTheNewOne ? 1 : 0);
        // The first camera's source took the lock and gave it back.
        QCOMPARE(wakeLock.calls.count(true), liveForTheNewOne ? 2 : 1);
        QCOMPARE(wakeLock.calls.count(false), 1);
    }

    void disposal_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QList<bool>>("calls");
        // Whatever was started is stopped again, once.
        const QList<bool> takenAndReleased{true, false};
        QTest::newRow("snapshot fetch") << "snapshot" << QList<bool>{};
        QTest::newRow("source start") << "start" << takenAndReleased;
        QTest::newRow("source stop in stopLive") << "stopLive" << takenAndReleased;
        QTest::newRow("source stop in pauseLive") << "pauseLive" << takenAndReleased;
        QTest::newRow("source stop in showLive") << "restart" << takenAndReleased;
        QTest::newRow("holding a source") << "holding" << takenAndReleased;
    }

    void disposal() {
        QFETCH(QString, during);
        QFETCH(QList<bool>, calls);
        selectCamera();
        makeController();
        // These cases need a playing source first. It is started before the delay is set, so its
        // lock is taken at once.
        if (during != "snapshot" && during != "start")
            test::run(clock, controller->showLive());
        wakeLock.clock = &clock;
        wakeLock.delay = 1s;
        int writes = 0;
        // Every state change is counted, to show that none happens from the destruction onward.
        connect(controller.get(), &StateHolderBase::changed, this, [&] { ++writes; });

        std::optional<QCoro::Task<>> task;
        std::optional<QCoro::Task<bool>> snapshot;
        if (during == "snapshot") {
            sim::SimAnswer slow;
            // The 100 ms delay keeps the fetch in flight when the controller is destroyed, and the
            // task then returns false.
            slow.delayMs = 100;
            sim->script("/snapshot", {slow});
            snapshot.emplace(controller->showSnapshot());
        } else if (during == "start" || during == "restart") {
            task.emplace(controller->showLive());
        } else if (during == "stopLive") {
            task.emplace(controller->stopLive());
        } else if (during == "pauseLive") {
            task.emplace(controller->pauseLive());
        }
        const int writesBefore = writes;
        // The controller is destroyed while the task is still pending. The task is then run to its
        // end, and it must neither write state nor leave the lock held.
        controller.reset();
        if (snapshot)
            QCOMPARE(test::run(clock, *snapshot), false);
        if (task)
            test::run(clock, *task);
        clock.advance(5s);
        test::settle();
        // writesBefore is taken before the reset, so even the destruction itself must emit no
        // change.
        QCOMPARE(writes, writesBefore);
        QCOMPARE(wakeLock.calls, calls);
    }
};

// The test class is declared in this .cpp, so its moc output is included after it.
ORV_TEST_MAIN(TestPreviewController)
#include "tst_preview_controller.moc"
