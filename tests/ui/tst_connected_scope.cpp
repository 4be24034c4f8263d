/*
 * Tests ConnectedScope, which links a selected camera to a recovery controller, a preview
 * controller and a display mode. init builds fresh prefs, a CamNotifier on a fake clock, a clock
 * sync service, a simulated camera and a watcher of its event streams, and cleanup tears them down
 * in reverse order. connectAndPlay brings the simulated camera to live play, and the tests then
 * make it go away or select other cameras. They check how the recovery phase, the connection
 * state, the preview and the log move, and that the scope registers and removes the notifier's
 * comm-loss handler.
 */
#include "core/log.h"
#include "core/prefs_store.h"
#include "fake_clock.h"
#include "fake_wake_lock.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/discovery/camera_finder.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "sim_events.h"
#include "sim_fixture.h"
#include "test_main.h"
#include "ui/live/connected_scope.h"
#include "ui/live/preview_controller.h"
#include "ui/live/preview_display_mode.h"
#include "ui/live/recovery_controller.h"

#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Discovery that finds what the test put there, at once.
class ListFinder final : public CameraFinder {
public:
    // The list is shared, so endpoints the test adds after construction are still seen by later
    // discovery calls.
    explicit ListFinder(std::shared_ptr<QList<CamEndpoint>> found) : found_(std::move(found)) {}

    // USB discovery always reports nothing, so only the shared list decides what is found.
    QCoro::Task<std::optional<CamEndpoint>> _tryUsbDirect() override {
        std::optional<CamEndpoint> none;
        co_return none;
    }
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll(std::optional<QString>) override {
        // The result is a copy, so the test's later changes to the list do not alter a result that
        // was already returned.
        const std::shared_ptr<QList<CamEndpoint>> found = found_;
        QList<CamEndpoint> copy = *found;
        co_return copy;
    }

private:
    std::shared_ptr<QList<CamEndpoint>> found_;
};

// The names follow the declaration order of RecoveryPhase, because the enum value is used as the
// index. The lists compared in the tests depend on that order.
QString phaseName(RecoveryPhase phase) {
    static const char* names[] = {"normal", "shortRetry", "recoveryPolling", "recovered"};
    return names[int(phase)];
}

// The names follow the declaration order of CamConnectionState, for the same reason.
QString stateName(CamConnectionState state) {
    static const char* names[] = {"offline", "connecting", "connected", "error", "waitingRecovery"};
    return names[int(state)];
}

} // namespace

class TestConnectedScope : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    test::FakeWakeLock wakeLock;
    std::unique_ptr<MemoryPrefsStore> store;
    std::unique_ptr<AppPrefsNotifier> appPrefs;
    std::unique_ptr<DevicePrefs> devicePrefs;
    std::shared_ptr<QList<CamEndpoint>> found;
    // The notifier's own finder starts with an empty list that the tests never fill. Only the
    // ListFinder handed to the scope reads from found.
    ListFinder camFinder{std::make_shared<QList<CamEndpoint>>()};
    std::unique_ptr<CamNotifier> cam;
    std::unique_ptr<ClockSyncService> clockSync;
    std::unique_ptr<sim::CamSim> sim;
    std::unique_ptr<sim::SimEvents> events;
    // A test creates the scope itself, directly or through connectAndPlay. The scope holds
    // references to cam, appPrefs and wakeLock, so it is destroyed before them.
    std::unique_ptr<ConnectedScope> scope;

    RecoveryController& recovery() const { return scope->recoveryController(); }
    PreviewController& preview() const { return scope->previewController(); }

    // Waits up to 10 s of real time, processing events, for the simulated camera's traffic. The
    // fake clock does not drive that traffic.
    static bool network(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

    // The camera selected, its set-up done and live playing.
    void connectAndPlay() {
        // The scope is built only after the event stream is open, so its controllers start against
        // an already connected camera.
        cam->selectEndpoint(test::endpointOf(*sim));
        QVERIFY(network([&] { return events->openStreams() == 1; }));
        scope = std::make_unique<ConnectedScope>(clock, *cam, *appPrefs, wakeLock,
                                                 std::make_unique<ListFinder>(found));
        // A new preview fetches its snapshot first.
        QVERIFY(test::driveUntil(clock, [&] {
            return !sim->requestsTo("/snapshot").isEmpty() &&
                   preview().state().mode == PreviewMode::snapshot;
        }));
        // test::run drives the task to its end on the fake clock. After that the preview must hold
        // a source.
        test::run(clock, preview().showLive());
        QVERIFY(preview().state().source);
    }

private slots:
    void init() {
        store = std::make_unique<MemoryPrefsStore>();
        appPrefs = std::make_unique<AppPrefsNotifier>(*store);
        devicePrefs = std::make_unique<DevicePrefs>(*store, clock);
        // The list is replaced in every init, so endpoints added in one test do not leak into the
        // next.
        found = std::make_shared<QList<CamEndpoint>>();
        cam = std::make_unique<CamNotifier>(clock, camFinder, *appPrefs, *devicePrefs);
        clockSync = std::make_unique<ClockSyncService>(clock, *cam, QStringList{});
        // The notifier is handed the clock sync service here, and cleanup takes it away again
        // before destroying the service.
        cam->setClockSyncService(clockSync.get());
        sim = test::startCamSim();
        QVERIFY(sim);
        events = std::make_unique<sim::SimEvents>(*sim);
        // The fake wake lock is reset so calls recorded in one test do not show up in the next.
        wakeLock = test::FakeWakeLock();
    }

    void cleanup() {
        // The scope goes first because it refers to the notifier and the prefs. The notifier
        // disconnects before the simulated camera stops, the clock sync service is unregistered
        // before it is destroyed, and the store goes last because both prefs objects use it.
        scope.reset();
        cam->disconnect();
        events.reset();
        sim.reset();
        cam->setClockSyncService(nullptr);
        clockSync.reset();
        cam.reset();
        devicePrefs.reset();
        appPrefs.reset();
        store.reset();
    }

    void endpointKey_data() {
        QTest::addColumn<bool>("withEndpoint");
        QTest::addColumn<std::optional<QString>>("mac");
        QTest::addColumn<std::optional<QString>>("key");
        // The key is the address, then "|", then the MAC exactly as given, mixed case included. A
        // missing MAC leaves a trailing bar, and a state with no endpoint has no key at all.
        QTest::newRow("no endpoint")
            << false << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("without MAC")
            << true << std::optional<QString>() << std::optional<QString>("127.0.0.9|");
        QTest::newRow("with MAC") << true << std::optional<QString>("aa:BB:cc:00:00:01")
                                  << std::optional<QString>("127.0.0.9|aa:BB:cc:00:00:01");
    }

    void endpointKey() {
        QFETCH(bool, withEndpoint);
        QFETCH(std::optional<QString>, mac);
        QFETCH(std::optional<QString>, key);
        CamState state;
        if (withEndpoint)
            state.endpoint =
                CamEndpoint{"127.0.0.9", 554, mac, std::nullopt, DiscoveryMethod::mdns};
        QCOMPARE(ConnectedScope::endpointKey(state), key);
    }

    void scopeLinksItsHolders() {
        scope = std::make_unique<ConnectedScope>(clock, *cam, *appPrefs, wakeLock,
                                                 std::make_unique<ListFinder>(found));
        // Constructing the scope installs the notifier's commLossHandler, and destroying it
        // removes the handler again.
        QVERIFY(cam->commLossHandler);
        QCOMPARE(scope->displayMode().state(), PreviewDisplayMode::standard);
        // The preview asks the recovery: with none running, a tap on live plays.
        QVERIFY(recovery().phaseIsNormal());
        scope.reset();
        QVERIFY(!cam->commLossHandler);
    }

    // The user selects another camera while the recovery looks for this one: the recovery
    // ends and leaves the connection state to the new selection. Selecting the same camera
    // again (same address and MAC) does not end it.
    void anotherCameraEndsTheRecovery() {
        connectAndPlay();
        // The endpoint is captured while connected, so selecting it again below uses the same
        // address and MAC.
        const CamEndpoint lost = *cam->state().endpoint;
        QVERIFY(lost.mac);
        LogCapture log;
        sim->goAway();
        // A status refresh against the vanished camera starts the recovery in shortRetry and puts
        // the connection into waitingRecovery.
        test::run(clock, cam->refreshStatus(false));
        QCOMPARE(recovery().state().phase, RecoveryPhase::shortRetry);
        QCOMPARE(cam->state().connectionState, CamConnectionState::waitingRecovery);

        cam->selectEndpoint(lost);
        QCOMPARE(recovery().state().phase, RecoveryPhase::shortRetry);

        auto other = test::startCamSim();
        cam->selectEndpoint(test::endpointOf(*other));
        QCOMPARE(recovery().state().phase, RecoveryPhase::normal);
        QCOMPARE(cam->state().connectionState, CamConnectionState::connected);
        // Exactly one log line about stopping the recovery must be written, and its text is
        // compared in full.
        QCOMPARE(log.linesStartingWith("[Recovery] endpoint"),
                 QStringList{"[Recovery] endpoint の外部変更によりリカバリー停止"});
        cam->disconnect();
    }

    // The whole road on the camera holder: the camera goes away while live plays, answers
    // again at its address (its MAC in lower case) before the second cycle, is reconnected with
    // the whole set-up, and live plays again.
    void cameraComesBackOnTheSecondCycle() {
        connectAndPlay();
        LogCapture log;
        // The watchers go with this test's locals.
        QObject watching;
        // Each list starts with the current value and records only changes, so repeated emissions
        // with the same value add nothing.
        QStringList phases{phaseName(recovery().state().phase)};
        connect(&recovery(), &StateHolderBase::changed, &watching, [&] {
            const QString phase = phaseName(recovery().state().phase);
            if (phases.last() != phase)
                phases.append(phase);
        });
        QStringList states{stateName(cam->state().connectionState)};
        connect(cam.get(), &StateHolderBase::changed, &watching, [&] {
            const QString state = stateName(cam->state().connectionState);
            if (states.last() != state)
                states.append(state);
        });

        sim->goAway();
        // The test waits until the first recovery cycle has finished, so the camera comes back
        // before the second one. By then the preview is paused, has no source, and no stream is
        // open.
        QVERIFY(test::driveUntil(
            clock, [&] { return recovery().state().attempt == 1 && !recovery().cycleRunning(); }));
        QCOMPARE(preview().state().mode, PreviewMode::paused);
        QVERIFY(!preview().state().source);
        QCOMPARE(events->openStreams(), 0);

        // The MAC is set with surrounding spaces and in lower case. The endpoint check below
        // expects it trimmed and upper-cased.
        sim->setMac(QStringLiteral(" aa:bb:cc:00:00:01 "));
        QVERIFY(sim->comeBack());
        // Requests are cleared so the counts below include only what the reconnection sent.
        sim->clearRequests();
        QVERIFY(test::driveUntil(
            clock, [&] { return recovery().phaseIsNormal() && preview().state().source; }));
        QVERIFY(network([&] { return events->openStreams() == 1; }));

        // The phase goes from shortRetry straight to recovered, without recoveryPolling, because
        // the camera answered during the short retries.
        QCOMPARE(phases, (QStringList{"normal", "shortRetry", "recovered", "normal"}));
        QCOMPARE(states, (QStringList{"connected", "waitingRecovery", "connected"}));
        QCOMPARE(preview().state().mode, PreviewMode::live);
        QCOMPARE(cam->state().endpoint->mac, std::optional<QString>("AA:BB:CC:00:00:01"));
        QCOMPARE(log.linesStartingWith("[Recovery] 回復検知"),
                 QStringList{"[Recovery] 回復検知（" + sim->host() + "）→ 回復時処理を実行"});
        // The set-up ran once more and its stream opened once.
        QCOMPARE(sim->requestsTo("/config/nightmode").size(), 1);
        QCOMPARE(sim->requestsTo("/events").size(), 1);
        // The new source is watched.
        QVERIFY(preview().state().source->onStreamError);
    }
};

// The test class is declared in this .cpp, so its moc output is included after it.
ORV_TEST_MAIN(TestConnectedScope)
#include "tst_connected_scope.moc"
