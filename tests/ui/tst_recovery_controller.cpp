/*
 * Tests the controller that notices a lost camera during live view and brings it back, using Qt
 * Test with a fake clock, a simulated camera, a fake finder and recorded camera and preview calls.
 * Each test reports a loss, usually through loseTheCamera, and then drives the fake clock until a
 * predicate holds. It then checks the list of recorded steps, where each step carries a phase, an
 * attempt, a checking flag and an optional due time. Data-driven tests pair a _data function that
 * fills the columns with a test that fetches them row by row. The cycleStarts, schedules and
 * runUntilScheduledAfter helpers read that step list as cycle starts, planned due times, and a
 * wait for a given cycle's successor.
 */
#include "core/http_client.h"
#include "core/log.h"
#include "recovery_controller_fixture.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// The full line expected once, at the change from the short retries to polling. It is compared
// whole, both in the schedule test and after a quick loss that lands in polling.
const QString pollingLine =
    QStringLiteral("[Recovery] 短期リトライ全滅 → フェーズ2 リカバリーポーリング（10min 周期）");

} // namespace

// QObject supplies the slot machinery that Qt Test walks. The fixture base supplies the
// controller, clock, sim, cam, preview, finder, source, appPrefs and steps members used
// throughout.
class TestRecoveryController : public QObject, public test::RecoveryControllerFixture {
    Q_OBJECT

    // Live plays, and a failed status read reports a loss.
    void loseTheCamera(const QString& reason = QStringLiteral("status")) {
        // The source must be attached first: lossIgnored shows that with no source attached, the
        // same handler call changes nothing.
        controller->attachLiveSource(source);
        startedAt = clock.elapsed();
        // This calls the handler the controller registered on the camera. The default reason
        // "status" is a failed status read, which per howTheCameraIsTakenBack always ends in a
        // reconnection rather than a resume.
        cam.handler(reason);
    }

    // A cycle start is a checking step whose predecessor was not checking, so a run of consecutive
    // checking steps counts once. For example, checking flags F,T,T,F,T give two starts, at index
    // 1 and index 4. Index 0 counts if it is checking.
    QList<Step> cycleStarts() const {
        QList<Step> out;
        for (qsizetype i = 0; i < steps.size(); ++i)
            if (steps[i].checking && (i == 0 || !steps[i - 1].checking))
                out.append(steps[i]);
        return out;
    }

    // The steps that set the next due time (the change to polling shows the old, past one for
    // a moment before the new one is set).
    QList<Step> schedules() const {
        // A step without any due time, such as the recovered step, is skipped as well. Only steps
        // outside a cycle are kept.
        QList<Step> out;
        for (const Step& step : steps)
            if (!step.checking && step.dueIn && *step.dueIn >= 0)
                out.append(step);
        return out;
    }

    // Runs until the given cycle (1-based) has ended and scheduled its successor.
    void runUntilScheduledAfter(int attempt) {
        // The wait ends only when no cycle runs, the attempt count has reached the given one, and
        // nextCheckAt lies after the fake clock's current time. A missing or already-past
        // nextCheckAt keeps it waiting, as during the moment of the change to polling.
        QVERIFY(test::driveUntil(clock, [&] {
            const RecoveryState& s = controller->state();
            return !controller->cycleRunning() && s.attempt >= attempt && s.nextCheckAt &&
                   *s.nextCheckAt > QDateTime::fromMSecsSinceEpoch(clock.nowUnixMillis());
        }));
    }

private slots:
    // Qt Test calls init before and cleanup after every test function, once per data row for
    // data-driven ones, so each row starts from setUp's state.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The rows show the normalisation rule: surrounding blanks are trimmed and letters
    // upper-cased, and absent, empty or all-blank input yields no MAC. For example, "
    // aa:bb:cc:00:00:0f " becomes "AA:BB:CC:00:00:0F".
    void normMac_data() {
        QTest::addColumn<std::optional<QString>>("mac");
        QTest::addColumn<std::optional<QString>>("normalised");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>("") << std::optional<QString>();
        QTest::newRow("blanks") << std::optional<QString>(" \t ") << std::optional<QString>();
        QTest::newRow("lower case with blanks") << std::optional<QString>("  aa:bb:cc:00:00:0f ")
                                                << std::optional<QString>("AA:BB:CC:00:00:0F");
        QTest::newRow("as stored") << std::optional<QString>("AA:BB:CC:00:00:01")
                                   << std::optional<QString>("AA:BB:CC:00:00:01");
    }

    void normMac() {
        QFETCH(std::optional<QString>, mac);
        QFETCH(std::optional<QString>, normalised);
        // _normMac is called on the class itself, so it needs no controller and no loss.
        QCOMPARE(RecoveryController::_normMac(mac), normalised);
    }

    // The rows set the matching rule. When both sides have a MAC, the MACs alone decide and the
    // device ids are ignored. A blank or missing candidate MAC hands the decision to the device
    // ids, compared case-sensitively. A target that knows nothing accepts any camera.
    void sameDevice_data() {
        using Text = std::optional<QString>;
        QTest::addColumn<Text>("targetMac");
        QTest::addColumn<Text>("targetDeviceId");
        QTest::addColumn<Text>("deviceId");
        QTest::addColumn<Text>("mac");
        QTest::addColumn<bool>("same");
        const Text mac("AA:BB:CC:00:00:01");
        const Text id("ORVQX-0001");
        const Text none;
        // The candidate MAC matches only after normalisation, so the target side is compared in
        // its normalised form.
        QTest::newRow("same MAC in lower case with blanks")
            << mac << id << id << Text(" aa:bb:cc:00:00:01 ") << true;
        QTest::newRow("another MAC, same device id")
            << mac << id << id << Text("AA:BB:CC:00:00:02") << false;
        QTest::newRow("same MAC, another device id")
            << mac << id << Text("ORVQX-0002") << mac << true;
        QTest::newRow("no candidate MAC: the device ids decide") << mac << id << id << none << true;
        QTest::newRow("no candidate MAC, another device id")
            << mac << id << Text("ORVQX-0002") << none << false;
        QTest::newRow("blank candidate MAC counts as none")
            << mac << id << id << Text("  ") << true;
        QTest::newRow("device ids compared exactly")
            << none << id << Text("orvqx-0001") << none << false;
        // A target MAC with nothing to compare it against is a mismatch, not an acceptance.
        QTest::newRow("only the MAC known, candidate without anything")
            << mac << none << none << none << false;
        QTest::newRow("only the device id known, candidate with a MAC only")
            << none << id << none << mac << false;
        // With neither target MAC nor target device id, the candidate's values do not matter: both
        // rows are true.
        QTest::newRow("nothing known: any camera") << none << none << id << mac << true;
        QTest::newRow("nothing known, candidate without anything")
            << none << none << none << none << true;
    }

    void sameDevice() {
        using Text = std::optional<QString>;
        QFETCH(Text, targetMac);
        QFETCH(Text, targetDeviceId);
        QFETCH(Text, deviceId);
        QFETCH(Text, mac);
        QFETCH(bool, same);
        QCOMPARE(RecoveryController::_sameDevice(targetMac, targetDeviceId, deviceId, mac), same);
    }

    // The target is taken from the endpoint first, with its MAC normalised. Next comes the camera
    // status, which the "from the status" row shows yields AA:BB:CC:00:00:01 and ORVQX-0001. Last
    // comes the last selected MAC from the preferences, which brings no device id.
    void targetsOfTheLoss_data() {
        using Text = std::optional<QString>;
        QTest::addColumn<Text>("endpointMac");
        QTest::addColumn<Text>("endpointId");
        QTest::addColumn<bool>("withStatus");
        QTest::addColumn<Text>("lastSelected");
        QTest::addColumn<Text>("targetMac");
        QTest::addColumn<Text>("targetId");
        // A last selected MAC is set here too but loses to the endpoint's values.
        QTest::newRow("from the endpoint")
            << Text(" aa:bb:cc:00:00:0e") << Text("ID-E") << true << Text("11:11:11:11:11:11")
            << Text("AA:BB:CC:00:00:0E") << Text("ID-E");
        QTest::newRow("from the status") << Text() << Text() << true << Text("11:11:11:11:11:11")
                                         << Text("AA:BB:CC:00:00:01") << Text("ORVQX-0001");
        QTest::newRow("from the last selected MAC")
            << Text() << Text() << false << Text("11:aa:11:11:11:11 ") << Text("11:AA:11:11:11:11")
            << Text();
        QTest::newRow("nothing known") << Text() << Text() << false << Text() << Text() << Text();
    }

    void targetsOfTheLoss() {
        using Text = std::optional<QString>;
        QFETCH(Text, endpointMac);
        QFETCH(Text, endpointId);
        QFETCH(bool, withStatus);
        QFETCH(Text, lastSelected);
        QFETCH(Text, targetMac);
        QFETCH(Text, targetId);
        cam.state.endpoint->mac = endpointMac;
        cam.state.endpoint->deviceId = endpointId;
        // Without a status, only the preferences are left as a source for the target.
        if (!withStatus)
            cam.state.status.reset();
        if (lastSelected)
            appPrefs->setLastSelectedMac(*lastSelected);
        // The camera is taken off the network so that the loss starts a recovery instead of being
        // answered by the first probe.
        sim->goAway();
        loseTheCamera();
        // The targets are fixed at the moment of the loss, so they can be read right after
        // loseTheCamera.
        QCOMPARE(controller->targetMac(), targetMac);
        QCOMPARE(controller->targetDeviceId(), targetId);
    }

    // Cycle 1 at once, cycles 2 to 5 each 30 s after the previous one ended, one line at the
    // change to polling, then one cycle 600 s after the previous one ended.
    void scheduleWithoutAnAnswer() {
        // Worked timing: cycle 1 runs at 0 s, with a 3 s probe time-out and a 3 s search, and ends
        // at 6 s. Its successor is due 30 s later, at 36 s, and so on. Cycle 5 starts at 144 s,
        // ends at 150 s and switches to polling due 600 s later, at 750 s. A polling cycle only
        // searches, so it ends at 753 s and plans the next one for 1353 s.
        LogCapture log;
        // The camera accepts and never answers: each probe ends on its 3 s time-out on the
        // fake clock, and each search takes the 3 s of the browse.
        sim->script("/status", QList<sim::SimAnswer>(10, sim::SimAnswer::silence()));
        loseTheCamera();
        QCOMPARE(controller->state().phase, RecoveryPhase::shortRetry);
        // Before any cycle runs, the loss stops the event stream and puts the camera in waiting.
        QCOMPARE(cam.calls, (QStringList{"stopEvents", "waiting"}));
        QCOMPARE(preview.calls, QStringList{"stopLive(normal)"});
        // Seven starts are the five short cycles plus two polling cycles.
        QVERIFY(test::driveUntil(clock, [&] { return cycleStarts().size() >= 7; }));

        QStringList starts;
        for (const Step& s : cycleStarts())
            starts.append(QStringLiteral("%1 s %2 %3").arg(s.at).arg(s.phase).arg(s.attempt));
        QCOMPARE(starts, (QStringList{"0 s shortRetry 1", "36 s shortRetry 2", "72 s shortRetry 3",
                                      "108 s shortRetry 4", "144 s shortRetry 5",
                                      "750 s recoveryPolling 5", "1353 s recoveryPolling 5"}));
        QStringList due;
        for (const Step& s : schedules())
            due.append(
                QStringLiteral("%1 s +%2 s attempt %3").arg(s.at).arg(*s.dueIn).arg(s.attempt));
        // The first entry, +0 s at attempt 0, is the immediate plan made at the loss. The attempt
        // stays at 5 in polling, because polling cycles are not counted.
        QCOMPARE(due.mid(0, 7),
                 (QStringList{"0 s +0 s attempt 0", "6 s +30 s attempt 1", "42 s +30 s attempt 2",
                              "78 s +30 s attempt 3", "114 s +30 s attempt 4",
                              "150 s +600 s attempt 5", "753 s +600 s attempt 5"}));
        QCOMPARE(log.linesStartingWith("[Recovery] 短期リトライ全滅"), QStringList{pollingLine});
        QCOMPARE(log.linesStartingWith(lossLinePrefix),
                 QStringList{"[Recovery] 接続喪失疑い（status）→ フェーズ1 短期リトライ開始"});
        // Each short cycle probed the last address and then searched; polling only searches.
        QCOMPARE(sim->requestsTo("/status").size(), 5);
        // One search per cycle: five short cycles and two polling cycles give seven hints.
        QCOMPARE(finder->hints.size(), 7);
        // The waiting state is set once at the loss; the change to polling does not set it again.
        QCOMPARE(cam.connectionStates, QStringList{"waitingRecovery"});
        QVERIFY(log.linesStartingWith("[Recovery] サイクル実行エラー").isEmpty());
    }

    void subnetOverrideSteersTheSearch_data() {
        // The rows show that an empty override is passed to the search as no hint at all.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<std::optional<QString>>("hint");
        QTest::newRow("set") << "10.1.2" << std::optional<QString>("10.1.2");
        QTest::newRow("empty is absent") << "" << std::optional<QString>();
    }

    void subnetOverrideSteersTheSearch() {
        QFETCH(QString, setting);
        QFETCH(std::optional<QString>, hint);
        // The designated initializer changes only the subnet override and keeps every other
        // preference from the current state.
        appPrefs->update(appPrefs->state().copyWith({.subnetOverride = setting}));
        sim->goAway();
        loseTheCamera();
        runUntilScheduledAfter(1);
        // Exactly one hint is recorded, from cycle 1's search, since the absent camera makes that
        // cycle miss.
        QCOMPARE(finder->hints, QList<std::optional<QString>>{hint});
    }

    void usbEndpointIsLookedForOnTheLink() {
        // For an endpoint found over USB, the search goes to the USB link and never to the
        // wireless search that takes hints.
        cam.state.endpoint->method = DiscoveryMethod::usbDirect;
        sim->goAway();
        loseTheCamera();
        runUntilScheduledAfter(1);
        QCOMPARE(finder->usbCalls, 1);
        QVERIFY(finder->hints.isEmpty());
    }

    // The polling cycles of a camera lost on the USB-C link only ask the link: the camera
    // found there with another MAC is asked all the same, and offered to the holder as the
    // camera now at that address.
    void anotherCameraOnTheLinkIsOffered() {
        cam.state.endpoint->method = DiscoveryMethod::usbDirect;
        sim->goAway();
        loseTheCamera();
        QVERIFY(test::driveUntil(
            clock, [&] { return controller->state().phase == RecoveryPhase::recoveryPolling; }));
        sim->setMac(QStringLiteral("AA:BB:CC:00:00:02"));
        QVERIFY(sim->comeBack());
        finder->usb = CamEndpoint{sim->host(), 554, QStringLiteral("AA:BB:CC:00:00:02"),
                                  QStringLiteral("ORVQX-0002"), DiscoveryMethod::usbDirect};
        // The calls are cleared so that the first call recorded from here on is the offer itself.
        cam.calls.clear();
        QVERIFY(test::driveUntil(clock, [&] { return !cam.calls.isEmpty(); }));
        // The offer carries the address found on the link and the other camera's MAC, and no
        // reconnection follows it.
        QCOMPARE(cam.calls, QStringList{"another " + sim->host() + " AA:BB:CC:00:00:02"});
    }

    // What cycle 2 finds after the camera came back between cycles 1 and 2.
    void secondCycle_data() {
        // comesBack picks how the camera returns; hit says whether cycle 2 reconnects;
        // previewCalls are all the preview calls expected by the end.
        QTest::addColumn<QString>("comesBack");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<QStringList>("previewCalls");
        QTest::newRow("same address, MAC in lower case with blanks")
            << "lowerCaseMac" << true << QStringList{"stopLive(normal)", "showLive"};
        QTest::newRow("in its sleep period")
            << "sleeping" << true << QStringList{"stopLive(normal)", "defer"};
        QTest::newRow("same address, another device's MAC")
            << "otherMac" << false << QStringList{"stopLive(normal)"};
        QTest::newRow("another address, found without MAC or device id")
            << "elsewhere" << true << QStringList{"stopLive(normal)", "showLive"};
        QTest::newRow("another address, a candidate with another MAC is not probed")
            << "elsewhereOtherCandidate" << false << QStringList{"stopLive(normal)"};
    }

    void secondCycle() {
        QFETCH(QString, comesBack);
        QFETCH(bool, hit);
        QFETCH(QStringList, previewCalls);
        LogCapture log;
        sim->goAway();
        loseTheCamera();
        runUntilScheduledAfter(1);
        QCOMPARE(controller->state().attempt, 1);

        // The address defaults to the lost one. The "elsewhere" rows replace it with a fresh
        // loopback address that only the finder reports.
        QString foundAt = sim->host();
        if (comesBack == "lowerCaseMac" || comesBack == "sleeping") {
            // The simulated status reports the lost camera's MAC in lower case with blanks, which
            // must still match after normalisation.
            sim->setMac(QStringLiteral("  aa:bb:cc:00:00:01 "));
            QVERIFY(sim->comeBack());
        } else if (comesBack == "otherMac") {
            sim->setMac(QStringLiteral("AA:BB:CC:00:00:02"));
            QVERIFY(sim->comeBack());
        } else {
            QVERIFY(sim->comeBackAt(test::freshLoopback()));
            foundAt = sim->host();
            CamEndpoint candidate{foundAt, 554, std::nullopt, std::nullopt, DiscoveryMethod::mdns};
            if (comesBack == "elsewhereOtherCandidate")
                candidate.mac = QStringLiteral("AA:BB:CC:00:00:02");
            finder->wireless = {candidate};
        }
        if (comesBack == "sleeping") {
            // This copies the current status with sleep mode on. It is handed back after the
            // reconnection, so the preview defers instead of showing live.
            CamStatus asleep = *cam.state.status;
            asleep.sleepMode = true;
            cam.statusAfterReconnect = asleep;
        }
        sim->clearRequests();
        const qsizetype before = steps.size();
        // The wait ends either at recovery, when the phase is back to normal, or when cycle 2 has
        // missed and planned cycle 3.
        QVERIFY(test::driveUntil(clock, [&] {
            const RecoveryState& now = controller->state();
            return now.phase == RecoveryPhase::normal ||
                   (now.attempt == 2 && !controller->cycleRunning() && now.nextCheckAt &&
                    *now.nextCheckAt > QDateTime::fromMSecsSinceEpoch(clock.nowUnixMillis()));
        }));

        // Consecutive steps with the same phase are merged, leaving only the sequence of phases.
        QStringList phases;
        for (const Step& s : steps.mid(before))
            if (phases.isEmpty() || phases.last() != s.phase)
                phases.append(s.phase);
        QCOMPARE(preview.calls, previewCalls);
        if (hit) {
            QCOMPARE(phases, (QStringList{"shortRetry", "recovered", "normal"}));
            // A recovery resets the attempt to 0 in its final step.
            QCOMPARE(steps.last().attempt, 0);
            // Attempt 2 was on show while the camera was reconnected.
            const auto recovered = std::find_if(
                steps.begin(), steps.end(), [](const Step& s) { return s.phase == "recovered"; });
            QCOMPARE(recovered->attempt, 2);
            QVERIFY(!recovered->dueIn);
            // The reconnection uses the found address with the target's normalised MAC, device id
            // and port 554, not the lower-case MAC the camera reported.
            QCOMPARE(cam.calls,
                     (QStringList{"stopEvents", "waiting",
                                  "reconnect " + foundAt + " AA:BB:CC:00:00:01 ORVQX-0001 554"}));
            QCOMPARE(cam.connectionStates, (QStringList{"waitingRecovery", "connected"}));
            QCOMPARE(log.linesStartingWith("[Recovery] 回復検知"),
                     QStringList{"[Recovery] 回復検知（" + foundAt + "）→ 回復時処理を実行"});
        } else {
            QCOMPARE(phases, QStringList{"shortRetry"});
            // Another camera at the lost one's address is offered to the holder, which takes it
            // as a selection of its own; this one declines, and the search goes on.
            QStringList calls{"stopEvents", "waiting"};
            if (comesBack == "otherMac")
                calls.append("another " + foundAt + " AA:BB:CC:00:00:02");
            QCOMPARE(cam.calls, calls);
            // A miss in cycle 2 plans the next short cycle 30 s later.
            QCOMPARE(steps.last().dueIn, std::optional<double>(30));
            if (comesBack == "elsewhereOtherCandidate")
                QVERIFY(sim->requestsTo("/status").isEmpty());
        }
    }

    // The guards: each row sets something up, then checks what one more event does.
    void lossIgnored_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no source attached") << "noSource";
        QTest::newRow("source detached again") << "detached";
        QTest::newRow("in the background") << "background";
        QTest::newRow("no current endpoint") << "noEndpoint";
        QTest::newRow("during a recovery") << "recovering";
    }

    void lossIgnored() {
        QFETCH(QString, situation);
        sim->goAway();
        // Every row except "noSource" attaches the live source, so each guard is tested on its
        // own.
        if (situation != "noSource")
            controller->attachLiveSource(source);
        if (situation == "detached")
            controller->detachLiveSource();
        else if (situation == "background")
            controller->onAppBackground();
        else if (situation == "noEndpoint")
            cam.state.endpoint.reset();
        else if (situation == "recovering")
            controller->suspectLoss(QStringLiteral("stream_error"));
        const QStringList camCalls = cam.calls;
        const RecoveryState before = controller->state();
        // The capture starts after the setup, so only lines caused by the three signals below
        // would show up.
        LogCapture log;
        // All three kinds of signal are tried: a failed status read, a lost event stream and a
        // frame time-out.
        cam.handler(QStringLiteral("status"));
        cam.handler(QStringLiteral("sse"));
        controller->suspectLoss(QStringLiteral("frame_timeout"));
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(cam.calls, camCalls);
        QCOMPARE(controller->state().phase, before.phase);
        QCOMPARE(controller->state().attempt, before.attempt);
        // Detaching also clears the callback the controller had installed on the source.
        if (situation == "detached")
            QVERIFY(!source->onStreamError);
    }

    void streamErrorIsALoss() {
        LogCapture log;
        sim->goAway();
        controller->attachLiveSource(source);
        // Attaching installs the stream-error callback on the source; calling it is how a stream
        // error reaches the controller.
        QVERIFY(source->onStreamError);
        source->onStreamError();
        QCOMPARE(controller->state().phase, RecoveryPhase::shortRetry);
        QCOMPARE(
            log.linesStartingWith(lossLinePrefix),
            QStringList{"[Recovery] 接続喪失疑い（stream_error）→ フェーズ1 短期リトライ開始"});
    }

    void dueCycleWhileOneRunsWaitsFiveSeconds() {
        // A single silent answer keeps cycle 1's probe pending until its 3 s time-out.
        sim->script("/status", {sim::SimAnswer::silence()});
        loseTheCamera();
        // Advancing by zero fires the cycle that was due at once.
        clock.advance(0ms);
        QVERIFY(network([&] { return !sim->requestsTo("/status").isEmpty(); }));
        QVERIFY(controller->cycleRunning());
        controller->onAppBackground();
        controller->onAppForeground();
        QCOMPARE(steps.last().dueIn, std::optional<double>(1));
        clock.advance(1s);
        // When the 1 s check falls due while cycle 1 still runs, no second cycle starts. It is put
        // off by 5 s and the attempt stays at 1.
        QCOMPARE(steps.last().dueIn, std::optional<double>(5));
        QCOMPARE(steps.last().attempt, 1);
        QVERIFY(controller->cycleRunning());
    }

    void checkNow_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("runs");
        // A check in the gap between short cycles uses up an attempt; one during polling leaves
        // the attempt as it was.
        QTest::newRow("between short cycles: uses up an attempt") << "waiting" << true;
        QTest::newRow("during polling: not counted") << "polling" << true;
        QTest::newRow("while a cycle runs") << "running" << false;
        QTest::newRow("in the background") << "background" << false;
        QTest::newRow("no recovery") << "normal" << false;
    }

    void checkNow() {
        QFETCH(QString, when);
        QFETCH(bool, runs);
        sim->goAway();
        if (when != "normal") {
            loseTheCamera();
            // Each row except "normal" waits until cycle 1 has missed and planned cycle 2.
            runUntilScheduledAfter(1);
        }
        if (when == "polling") {
            QVERIFY(test::driveUntil(clock, [&] {
                return phaseIs(RecoveryPhase::recoveryPolling) && !controller->cycleRunning();
            }));
        } else if (when == "running") {
            // 30 s later cycle 2 is due and starts, so checkNow arrives while a cycle runs.
            clock.advance(30s);
            QVERIFY(controller->cycleRunning());
        } else if (when == "background") {
            controller->onAppBackground();
        }
        const int attempt = controller->state().attempt;
        const bool wasRunning = controller->cycleRunning();
        const qsizetype before = steps.size();
        controller->checkNow();
        // A check that runs is started from the fake clock, so zero time has to pass for it to
        // begin.
        clock.advance(0ms);
        if (!runs) {
            QCOMPARE(steps.size(), before);
            QCOMPARE(controller->cycleRunning(), wasRunning);
            return;
        }
        QVERIFY(controller->cycleRunning());
        // For example, after cycle 1 the attempt is 1: checkNow in the waiting gap makes it 2,
        // while in polling it stays at 5.
        QCOMPARE(controller->state().attempt, when == "waiting" ? attempt + 1 : attempt);
    }

    void backgroundDropsTheScheduleAndForegroundResumesIt() {
        sim->goAway();
        loseTheCamera();
        runUntilScheduledAfter(1);
        controller->onAppBackground();
        // Going to the background drops the planned check and the checking flag.
        QVERIFY(!controller->state().nextCheckAt);
        QVERIFY(!controller->state().checking);
        clock.advance(120s);
        QCOMPARE(controller->state().attempt, 1);
        // No timer is left, so 120 s in the background cannot start cycle 2.
        QCOMPARE(clock.pendingTimers(), 0);

        controller->onAppForeground();
        QCOMPARE(steps.last().dueIn, std::optional<double>(1));
        // The check falls due exactly 1000 ms after the return: at 999 ms the attempt is still 1,
        // at 1000 ms cycle 2 starts as attempt 2.
        clock.advance(999ms);
        QCOMPARE(controller->state().attempt, 1);
        clock.advance(1ms);
        QCOMPARE(controller->state().attempt, 2);
        QVERIFY(controller->state().checking);
    }

    void missInTheBackgroundSchedulesAnIdleTimer() {
        sim->goAway();
        loseTheCamera();
        // Cycle 1 is due at once, so zero time is enough to start it.
        clock.advance(0ms);
        QVERIFY(controller->cycleRunning());
        // The cycle goes on to its end; its successor, due in the background, does nothing.
        controller->onAppBackground();
        runUntilScheduledAfter(1);
        // Its successor was due 30 s later. One second past that, still in the background, the
        // attempt is unchanged and no cycle runs.
        clock.advance(31s);
        QCOMPARE(controller->state().attempt, 1);
        QVERIFY(!controller->cycleRunning());
    }

    // The camera was found and is being reconnected: a tap on live, the overlay's button or the
    // return to the foreground must not start a second cycle and a second reconnection.
    void nothingStartsWhileTheFoundCameraReconnects_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("checkNow") << "checkNow";
        QTest::newRow("foreground") << "foreground";
        QTest::newRow("loss signal") << "loss";
    }

    void nothingStartsWhileTheFoundCameraReconnects() {
        QFETCH(QString, event);
        // Giving the fake camera the clock makes the reconnection take 20 s of fake time, long
        // enough to fire each event while it is still pending.
        cam.clock = &clock;
        cam.reconnectTakes = 20s;
        loseTheCamera();
        // The camera is present from the start, so cycle 1 finds it and the phase becomes
        // recovered while the slow reconnection runs.
        QVERIFY(test::driveUntil(clock, [&] { return phaseIs(RecoveryPhase::recovered); }));
        QVERIFY(controller->reconnecting());
        const qsizetype before = steps.size();
        if (event == "checkNow") {
            controller->checkNow();
        } else if (event == "foreground") {
            controller->onAppBackground();
            controller->onAppForeground();
        } else {
            controller->suspectLoss(QStringLiteral("status"));
        }
        QVERIFY(test::driveUntil(clock, [&] { return phaseIs(RecoveryPhase::normal); }));
        clock.advance(60s);
        // Whatever the event, the camera is reconnected exactly once and live is shown once.
        QCOMPARE(cam.calls.filter("reconnect").size(), 1);
        QCOMPARE(preview.calls, (QStringList{"stopLive(normal)", "showLive"}));
        for (const Step& s : steps.mid(before))
            QVERIFY2(!s.checking, "a cycle started during the reconnection");
        // The attempt is reset once the single reconnection has ended.
        QCOMPARE(controller->state().attempt, 0);
    }

    // A camera that answered its first probe never went: it is taken back without a new
    // connection (no connect-time writes); one that did not answer, or whose status read
    // failed, is reconnected.
    void howTheCameraIsTakenBack_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("awayAtFirst");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QString>("takenBack");
        QTest::newRow("stream error, status answers")
            << "stream_error" << false << false << "resume";
        QTest::newRow("no frames, status answers") << "frame_timeout" << false << false << "resume";
        QTest::newRow("event stream lost, status answers") << "sse" << false << false << "resume";
        // A failed status read means a reconnection even when the camera answers the probe.
        QTest::newRow("failed status read") << "status" << false << false << "reconnect";
        QTest::newRow("stream error, away at the first probe")
            << "stream_error" << true << false << "reconnect";
        QTest::newRow("stream error, restarted before the first probe")
            << "stream_error" << false << true << "reconnect";
    }

    void howTheCameraIsTakenBack() {
        QFETCH(QString, reason);
        QFETCH(bool, awayAtFirst);
        QFETCH(bool, restarted);
        QFETCH(QString, takenBack);
        if (awayAtFirst)
            sim->goAway();
        if (restarted)
            sim->status()["uptime_sec"] = 12;
        loseTheCamera(reason);
        if (awayAtFirst) {
            // The camera that was away misses cycle 1 and comes back before cycle 2, which then
            // finds it.
            runUntilScheduledAfter(1);
            QVERIFY(sim->comeBack());
        }
        QVERIFY(test::driveUntil(clock, [&] { return preview.calls.contains("showLive"); }));
        // Three calls in all: stopEvents, waiting, and then either resume or reconnect, which the
        // last call's prefix tells apart.
        QCOMPARE(cam.calls.size(), 3);
        QVERIFY2(cam.calls.last().startsWith(takenBack), qPrintable(cam.calls.last()));
        QCOMPARE(cam.connectionStates, (QStringList{"waitingRecovery", "connected"}));
        QVERIFY(phaseIs(RecoveryPhase::normal));
        QVERIFY(controller->foundAgain());
    }

    // Live that a recovery resumed fails again. When the camera answered throughout and only
    // its streams fail, within the settle time its status is read once before anything else:
    // while it answers, the recovery goes on where its schedule stood (the next short cycle 30 s
    // later, or polling after the fifth); when it refuses or stays silent it is gone again, a
    // new loss (its first cycle at once, counted as the first, and the loss's snack bar, which
    // the panel shows for a phase that leaves normal without a schedule taken up). After the
    // settle time it is a new loss without the read. A camera that had stopped answering, or
    // whose status read fails now, is a new loss whenever it goes.
    void lossSoonAfterARecovery_data() {
        // repeats counts the quick failures before the final loss; awayBefore makes cycle 1 miss
        // first; lostAfterMs is the delay after live resumes. Settle time bounds: 29999 ms is
        // inside and 30000 ms outside. The expected choice is given by phase, attempt and dueIn.
        QTest::addColumn<int>("repeats");
        QTest::addColumn<bool>("awayBefore");
        QTest::addColumn<int>("lostAfterMs");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<bool>("statusRead");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("dueIn");
        const QString streamError = QStringLiteral("stream_error");
        QTest::newRow("at once after the first cycle")
            << 0 << false << 0 << streamError << "answers" << true << "shortRetry" << 1 << 30.0;
        QTest::newRow("just inside the settle time")
            << 0 << false << 29999 << streamError << "answers" << true << "shortRetry" << 1 << 30.0;
        QTest::newRow("no frames, at once") << 0 << false << 0 << "frame_timeout"
                                            << "answers" << true << "shortRetry" << 1 << 30.0;
        QTest::newRow("status answers, streams fail 3 s later")
            << 0 << false << 3000 << streamError << "answers" << true << "shortRetry" << 1 << 30.0;
        QTest::newRow("after the settle time")
            << 0 << false << 30000 << streamError << "answers" << false << "shortRetry" << 0 << 0.0;
        QTest::newRow("at once after the fifth cycle")
            << 4 << false << 0 << streamError << "answers" << true << "recoveryPolling" << 5
            << 600.0;
        QTest::newRow("gone 3 s later, the stream first")
            << 0 << false << 3000 << streamError << "refuses" << true << "shortRetry" << 0 << 0.0;
        QTest::newRow("stops answering 3 s later, the event stream first")
            << 0 << false << 3000 << "sse"
            << "silent" << true << "shortRetry" << 0 << 0.0;
        QTest::newRow("gone 3 s later, after the fifth cycle")
            << 4 << false << 3000 << streamError << "refuses" << true << "shortRetry" << 0 << 0.0;
        QTest::newRow("failed status read at once")
            << 0 << false << 0 << "status"
            << "answers" << false << "shortRetry" << 0 << 0.0;
        QTest::newRow("failed status read after the fifth cycle")
            << 4 << false << 0 << "status"
            << "answers" << false << "shortRetry" << 0 << 0.0;
        QTest::newRow("had stopped answering, stream error at once")
            << 0 << true << 0 << streamError << "answers" << false << "shortRetry" << 0 << 0.0;
        QTest::newRow("had stopped answering, event stream lost at once")
            << 0 << true << 0 << "sse"
            << "answers" << false << "shortRetry" << 0 << 0.0;
    }

    void lossSoonAfterARecovery() {
        QFETCH(int, repeats);
        QFETCH(bool, awayBefore);
        QFETCH(int, lostAfterMs);
        QFETCH(QString, reason);
        QFETCH(QString, camera);
        QFETCH(bool, statusRead);
        QFETCH(QString, phase);
        QFETCH(int, attempt);
        QFETCH(double, dueIn);
        if (awayBefore)
            sim->goAway();
        // The first loss is always a stream error, so that an answering camera is resumed rather
        // than reconnected.
        loseTheCamera(QStringLiteral("stream_error"));
        if (awayBefore) {
            runUntilScheduledAfter(1);
            QVERIFY(sim->comeBack());
        }
        // Streams that fail at once after each resumption, while the status answers.
        for (int again = 1; again <= repeats; ++again) {
            QVERIFY(
                test::driveUntil(clock, [&] { return preview.calls.count("showLive") == again; }));
            controller->attachLiveSource(source);
            source->onStreamError();
            QVERIFY(test::driveUntil(clock, [&] { return !phaseIs(RecoveryPhase::normal); }));
            QVERIFY(controller->resumedSchedule());
        }
        QVERIFY(test::driveUntil(clock,
                                 [&] { return preview.calls.count("showLive") == repeats + 1; }));
        QVERIFY(phaseIs(RecoveryPhase::normal));
        QVERIFY(controller->foundAgain());
        // Live plays again (attached only now, so that the watchdog has nothing to say first).
        clock.advance(Duration(lostAfterMs));
        controller->attachLiveSource(source);
        if (camera == "refuses")
            sim->goAway();
        else if (camera == "silent")
            sim->failAlways("/status", sim::SimAnswer::silence());
        LogCapture log;
        sim->clearRequests();
        const qsizetype before = steps.size();
        const QStringList camCalls = cam.calls;
        // The loss time in seconds, against which the time of the choice is measured.
        const double lostAt = secondsSinceStart();
        if (reason == "stream_error")
            source->onStreamError();
        else
            cam.handler(reason);
        // The status read comes first, and nothing is stopped until it has ended.
        QCOMPARE(phaseIs(RecoveryPhase::normal), statusRead);
        if (statusRead) {
            QCOMPARE(cam.calls, camCalls);
            QCOMPARE(preview.calls.count("stopLive(normal)"), repeats + 1);
            QVERIFY(test::driveUntil(clock, [&] { return !phaseIs(RecoveryPhase::normal); }));
        }
        // The choice: the first state after the loss with a due time.
        const QList<Step> after = steps.mid(before);
        const auto chosen = std::find_if(after.begin(), after.end(),
                                         [](const Step& step) { return step.dueIn.has_value(); });
        QVERIFY(chosen != after.end());
        const double chosenAt = chosen->at;
        // A silent camera is judged at the end of the read's 3 s time-out, the others at once.
        QCOMPARE(chosenAt - lostAt, camera == "silent" ? 3.0 : 0.0);
        // A refusing camera still counts as read, but it receives no request to record.
        QCOMPARE(sim->requestsTo("/status").size() > 0, statusRead && camera != "refuses");
        QCOMPARE(chosen->phase, phase);
        QCOMPARE(chosen->attempt, attempt);
        QVERIFY(!chosen->checking);
        QCOMPARE(*chosen->dueIn, dueIn);
        // Nothing ran before the choice.
        for (auto step = after.begin(); step != chosen; ++step)
            QVERIFY(!step->checking);
        // Only a choice that took up the schedule, and so has an attempt above 0, reports a
        // resumed schedule.
        QCOMPARE(controller->resumedSchedule(), attempt > 0);
        // Each path ends with one more stopLive and one more stopEvents than before the final
        // loss.
        QCOMPARE(preview.calls.count("stopLive(normal)"), repeats + 2);
        QCOMPARE(cam.calls.count("stopEvents"), repeats + 2);
        const QString line =
            attempt > 0
                ? QStringLiteral("[Recovery] 回復直後の接続喪失疑い（%1）→ 予定の周期で再確認")
                      .arg(reason)
                : QStringLiteral("[Recovery] 接続喪失疑い（%1）→ フェーズ1 短期リトライ開始")
                      .arg(reason);
        // With polling chosen, the polling line is logged right after the loss line.
        QCOMPARE(log.linesStartingWith("[Recovery] "),
                 QStringList{line} +
                     (phase == "recoveryPolling" ? QStringList{pollingLine} : QStringList{}));
        if (attempt > 0) {
            // Nothing runs before the due time.
            for (qsizetype i = before; i < steps.size(); ++i)
                QVERIFY(!steps[i].checking);
            // A taken-up schedule makes no probe before its due time, so the quick read is the
            // only status request.
            QCOMPARE(sim->requestsTo("/status").size(), 1);
            return;
        }
        // A new loss: its first cycle runs at once and counts as the first.
        if (camera == "answers") {
            // An answering camera is found by the new loss's first cycle and shown again;
            // otherwise that cycle misses and plans its successor.
            QVERIFY(test::driveUntil(
                clock, [&] { return preview.calls.count("showLive") == repeats + 2; }));
        } else {
            runUntilScheduledAfter(1);
        }
        const QList<Step> since = steps.mid(before);
        const auto firstCycle = std::find_if(since.begin(), since.end(),
                                             [](const Step& step) { return step.checking; });
        QVERIFY(firstCycle != since.end());
        QCOMPARE(firstCycle->attempt, 1);
        // The first cycle of a new loss starts at the very moment of the choice.
        QCOMPARE(firstCycle->at, chosenAt);
    }

    // A quick loss's status read is pending when something else happens. A further signal of
    // the same live is the same loss (one read, one loss); a stream started anew has a read of
    // its own; live stopped, another camera, the background or the controller gone drop the
    // read's result, and nothing is stopped.
    void quickLossReadOvertaken_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("reads");
        QTest::addColumn<bool>("taken");
        // reads is the number of status reads expected; taken says whether the read's time-out
        // still becomes a loss.
        QTest::newRow("more signals of the same live") << "signals" << 1 << true;
        QTest::newRow("live started again, its stream fails") << "restarted" << 2 << true;
        QTest::newRow("live stopped") << "stopped" << 1 << false;
        QTest::newRow("another camera selected") << "anotherCamera" << 1 << false;
        QTest::newRow("in the background") << "background" << 1 << false;
        QTest::newRow("controller disposed") << "disposed" << 1 << false;
    }

    void quickLossReadOvertaken() {
        QFETCH(QString, event);
        QFETCH(int, reads);
        QFETCH(bool, taken);
        loseTheCamera(QStringLiteral("stream_error"));
        QVERIFY(test::driveUntil(clock, [&] { return preview.calls.contains("showLive"); }));
        controller->attachLiveSource(source);
        // Every status read from here stays silent, so each read ends on its time-out.
        sim->failAlways("/status", sim::SimAnswer::silence());
        sim->clearRequests();
        const QStringList camCalls = cam.calls;
        const QStringList previewCalls = preview.calls;
        LogCapture log;
        source->onStreamError();
        // Exactly one read is pending before the overtaking event happens.
        QVERIFY(network([&] { return sim->requestsTo("/status").size() == 1; }));
        if (event == "signals") {
            cam.handler(QStringLiteral("sse"));
            controller->suspectLoss(QStringLiteral("frame_timeout"));
            source->onStreamError();
        } else if (event == "restarted") {
            // Attaching again counts as a new live, so its stream error sends a second read.
            controller->attachLiveSource(source);
            source->onStreamError();
        } else if (event == "stopped") {
            controller->detachLiveSource();
        } else if (event == "anotherCamera") {
            cam.state.endpoint =
                CamEndpoint{"127.0.0.250", 554, QStringLiteral("AA:BB:CC:00:00:09"), std::nullopt,
                            DiscoveryMethod::mdns};
            controller->onExternalEndpointChange();
        } else if (event == "background") {
            controller->onAppBackground();
        } else {
            // Disposal is the last branch; later code must check whether the controller still
            // exists.
            controller.reset();
        }
        QVERIFY(network([&] { return sim->requestsTo("/status").size() == reads; }));
        // Both reads end on their time-out.
        QVERIFY(test::driveUntil(clock, [&] { return HttpClient::exchangesInFlight() == 0; }));
        // Events queued by the reads' ends are processed before the checks.
        test::settle();
        if (!taken) {
            QCOMPARE(sim->requestsTo("/status").size(), reads);
            QCOMPARE(cam.calls, camCalls);
            QCOMPARE(preview.calls, previewCalls);
            QVERIFY(log.lines().isEmpty());
            // After disposal there is no controller left to ask about its phase.
            if (controller)
                QVERIFY(phaseIs(RecoveryPhase::normal));
            return;
        }
        // A silent read turns the quick loss into a new loss, at attempt 0, not into a resumed
        // schedule.
        QVERIFY(phaseIs(RecoveryPhase::shortRetry));
        QVERIFY(!controller->resumedSchedule());
        QCOMPARE(
            log.linesStartingWith(lossLinePrefix),
            QStringList{"[Recovery] 接続喪失疑い（stream_error）→ フェーズ1 短期リトライ開始"});
        // Only one loss is recorded, however many reads or signals came before it.
        QCOMPARE(cam.calls, camCalls + QStringList({"stopEvents", "waiting"}));
        QCOMPARE(preview.calls, previewCalls + QStringList({"stopLive(normal)"}));
    }

    // Another camera selected while the found one is reconnected ends the recovery: the
    // reconnection's result is dropped, live is not resumed for the old camera, and the end is
    // not a recovery. The reconnection's own change of the endpoint does not end it.
    void selectionDuringTheReconnection_data() {
        QTest::addColumn<bool>("another");
        QTest::newRow("its own reconnection") << false;
        QTest::newRow("another camera selected") << true;
    }

    void selectionDuringTheReconnection() {
        QFETCH(bool, another);
        cam.clock = &clock;
        cam.reconnectTakes = 10s;
        loseTheCamera();
        QVERIFY(test::driveUntil(clock, [&] { return phaseIs(RecoveryPhase::recovered); }));
        // The new endpoint has another address and another MAC, so it is not the camera being
        // reconnected.
        if (another)
            cam.state.endpoint =
                CamEndpoint{"127.0.0.250", 554, QStringLiteral("AA:BB:CC:00:00:09"), std::nullopt,
                            DiscoveryMethod::mdns};
        LogCapture log;
        // For the "its own reconnection" row the endpoint is left as the reconnection set it, and
        // the call leaves the recovery running.
        controller->onExternalEndpointChange();
        QCOMPARE(phaseIs(RecoveryPhase::normal), another);
        // 20 s is enough for the 10 s reconnection to end and hand back its result.
        clock.advance(20s);
        test::settle();
        QVERIFY(phaseIs(RecoveryPhase::normal));
        QVERIFY(!controller->reconnecting());
        // Only a recovery that ran to its end counts as found again.
        QCOMPARE(controller->foundAgain(), !another);
        const QStringList expected =
            another ? QStringList{"stopLive(normal)"} : QStringList{"stopLive(normal)", "showLive"};
        QCOMPARE(preview.calls, expected);
        // The endpoint line is logged only when another camera ends the recovery.
        QCOMPARE(log.linesStartingWith("[Recovery] endpoint").size(), another ? 1 : 0);
    }

    void stopByUserEndsTheRecovery() {
        LogCapture log;
        sim->goAway();
        loseTheCamera();
        runUntilScheduledAfter(1);
        // Stopping between cycles ends the recovery and cancels the planned cycle 2.
        controller->stopByUser();
        QCOMPARE(log.linesStartingWith("[Recovery] ユーザー"),
                 QStringList{"[Recovery] ユーザー操作によりリカバリー停止"});
        QCOMPARE(controller->state().phase, RecoveryPhase::normal);
        QVERIFY(!controller->state().nextCheckAt);
        QCOMPARE(cam.connectionStates, (QStringList{"waitingRecovery", "connected"}));
        QCOMPARE(clock.pendingTimers(), 0);
        // A second stop finds no recovery.
        controller->stopByUser();
        QCOMPARE(log.linesStartingWith("[Recovery] ユーザー").size(), 1);
    }

    void externalEndpointChange() {
        LogCapture log;
        sim->goAway();
        loseTheCamera();
        runUntilScheduledAfter(1);
        // Called while the endpoint still holds the lost camera's values, this ends the recovery
        // just the same.
        controller->onExternalEndpointChange();
        QCOMPARE(log.linesStartingWith("[Recovery] endpoint"),
                 QStringList{"[Recovery] endpoint の外部変更によりリカバリー停止"});
        QCOMPARE(controller->state().phase, RecoveryPhase::normal);
        // The connection state belongs to whoever changed the camera.
        QCOMPARE(cam.connectionStates, QStringList{"waitingRecovery"});
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // A probe is pending when the recovery is stopped or the controller goes; its late answer
    // (the camera is back) changes nothing.
    void staleProbeResultIsDropped_data() {
        QTest::addColumn<QString>("stop");
        QTest::newRow("stopByUser") << "user";
        QTest::newRow("external endpoint change") << "external";
        QTest::newRow("disposal") << "disposal";
    }

    void staleProbeResultIsDropped() {
        QFETCH(QString, stop);
        LogCapture log;
        sim::SimAnswer late;
        // The answer comes 150 ms late, so the probe is still pending when the recovery is
        // stopped.
        late.delayMs = 150;
        sim->script("/status", {late});
        loseTheCamera();
        clock.advance(0ms);
        // The test waits until the probe has reached the simulated camera.
        QVERIFY(network([&] { return !sim->requestsTo("/status").isEmpty(); }));
        const QStringList connectionStates = cam.connectionStates;
        if (stop == "user")
            controller->stopByUser();
        else if (stop == "external")
            controller->onExternalEndpointChange();
        else
            controller.reset();
        const qsizetype before = steps.size();
        QVERIFY(network([&] { return HttpClient::exchangesInFlight() == 0; }));
        test::settle();
        // 700 s reaches past both the 30 s short-retry and the 600 s polling due times, so any
        // planned cycle would have started and added steps.
        clock.advance(700s);
        QCOMPARE(steps.size(), before);
        QVERIFY(log.linesStartingWith("[Recovery] 回復検知").isEmpty());
        QCOMPARE(cam.calls.filter("reconnect").size(), 0);
        QCOMPARE(preview.calls, QStringList{"stopLive(normal)"});
        if (stop == "disposal") {
            // Disposal sets no further connection state and removes the handler it had registered
            // on the camera.
            QCOMPARE(cam.connectionStates, connectionStates);
            QVERIFY(!cam.handler);
        } else {
            // After a stop the controller stays in normal, with no cycle running.
            QCOMPARE(controller->state().phase, RecoveryPhase::normal);
            QVERIFY(!controller->cycleRunning());
        }
    }

    void stopDuringTheReconnectionDropsTheResumption() {
        cam.clock = &clock;
        cam.reconnectTakes = 10s;
        loseTheCamera();
        QVERIFY(test::driveUntil(clock, [&] { return phaseIs(RecoveryPhase::recovered); }));
        // The endpoint changed by the reconnection itself is not a change made elsewhere.
        controller->onExternalEndpointChange();
        QCOMPARE(controller->state().phase, RecoveryPhase::recovered);
        controller->stopByUser();
        QCOMPARE(controller->state().phase, RecoveryPhase::normal);
        // The reconnection ends within these 20 s, but its result no longer leads to showLive.
        clock.advance(20s);
        QVERIFY(!controller->reconnecting());
        QCOMPARE(preview.calls, QStringList{"stopLive(normal)"});
    }

    void disposalLeavesALaterControllersHandler() {
        source->onStreamError = nullptr;
        controller->attachLiveSource(source);
        QVERIFY(source->onStreamError);
        // A second controller on the same camera registers its own handler over the first one's.
        auto later = std::make_unique<RecoveryController>(
            clock, cam, *appPrefs, std::make_unique<test::FakeFinder>(finder));
        controller.reset();
        // Disposing the first controller clears the source callback it installed, but leaves the
        // camera handler that the later one now owns.
        QVERIFY(!source->onStreamError);
        QVERIFY(cam.handler);
        later.reset();
        // Only disposing the later controller clears the camera handler.
        QVERIFY(!cam.handler);
        // Neither controller set a connection state, since there was no loss.
        QVERIFY(cam.connectionStates.isEmpty());
    }

    void watchdogRestsInTheBackground() {
        LogCapture log;
        controller->attachLiveSource(source);
        controller->onAppBackground();
        // A minute in the background with no frames reports no loss.
        clock.advance(60s);
        QVERIFY(phaseIs(RecoveryPhase::normal));
        // Back in the foreground the watchdog ticks again; no frame came since the attach.
        controller->onAppForeground();
        // With no frame since the attach, the watchdog reports a frame time-out within 2 s of the
        // return to the foreground.
        clock.advance(2s);
        QCOMPARE(
            log.linesStartingWith(lossLinePrefix),
            QStringList{"[Recovery] 接続喪失疑い（frame_timeout）→ フェーズ1 短期リトライ開始"});
    }
};

ORV_TEST_MAIN(TestRecoveryController)
#include "tst_recovery_controller.moc"
