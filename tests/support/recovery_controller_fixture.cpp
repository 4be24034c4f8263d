/*
 * Sets up the recovery controller against a fake camera state that starts connected on the
 * simulated camera, a scripted finder on the fake clock, and a fake preview. Every change of the
 * controller's state is recorded as a step with its time, phase, attempt and the time until the
 * next check. phaseName and stateName index their lists by the enum's value, so each list must
 * keep its enum's order.
 */
#include "recovery_controller_fixture.h"

#include "sim_fixture.h"

#include <QTest>

namespace orv::test {

QString phaseName(RecoveryPhase phase) {
    static const char* names[] = {"normal", "shortRetry", "recoveryPolling", "recovered"};
    return names[int(phase)];
}

QString stateName(CamConnectionState state) {
    static const char* names[] = {"offline", "connecting", "connected", "error", "waitingRecovery"};
    return names[int(state)];
}

void RecoveryControllerFixture::setUp() {
    store = std::make_unique<MemoryPrefsStore>();
    appPrefs = std::make_unique<AppPrefsNotifier>(*store);
    sim = startCamSim();
    QVERIFY(sim);
    // Shared, so the test keeps scripting the same finder that the controller's FakeFinder uses,
    // on the fixture's clock.
    finder = std::make_shared<FinderScript>();
    finder->clock = &clock;
    cam = FakeCam();
    cam.state.connectionState = CamConnectionState::connected;
    cam.state.endpoint = lostEndpoint();
    // The fake camera's status is parsed from the simulated camera's own status JSON.
    cam.state.status = CamStatus::fromJson(sim->status());
    preview = FakePreview();
    wakeLock = FakeWakeLock();
    steps.clear();
    // Steps are cleared first, so changes made while the controller is built are recorded too.
    makeController();
    source =
        std::make_shared<MjpegLpSource>(lostEndpoint(), QStringLiteral("720p"), clock, wakeLock);
}

void RecoveryControllerFixture::tearDown() {
    // The controller goes before the live source and the camera it was watching.
    controller.reset();
    source.reset();
    sim.reset();
    appPrefs.reset();
    store.reset();
}

double RecoveryControllerFixture::secondsSinceStart() const {
    // For example, 2500 units of elapsed time since startedAt give 2.5.
    return (clock.elapsed() - startedAt).count() / 1000.0;
}

CamEndpoint RecoveryControllerFixture::lostEndpoint() const {
    return CamEndpoint{sim->host(), 554, QStringLiteral("AA:BB:CC:00:00:01"),
                       QStringLiteral("ORVQX-0001"), DiscoveryMethod::pingSweep};
}

void RecoveryControllerFixture::makeController() {
    controller = std::make_unique<RecoveryController>(clock, cam, *appPrefs,
                                                      std::make_unique<FakeFinder>(finder));
    controller->setPreview(&preview);
    preview.recovery = controller.get();
    // The controller itself is the connection's context: the fixture outlives every controller
    // it makes.
    QObject::connect(controller.get(), &StateHolderBase::changed, controller.get(), [this] {
        const RecoveryState& s = controller->state();
        std::optional<double> dueIn;
        if (s.nextCheckAt)
            dueIn = (s.nextCheckAt->toMSecsSinceEpoch() - clock.nowUnixMillis()) / 1000.0;
        steps.append({secondsSinceStart(), phaseName(s.phase), s.attempt, dueIn, s.checking});
    });
}

bool RecoveryControllerFixture::phaseIs(RecoveryPhase phase) const {
    return controller->state().phase == phase;
}

bool RecoveryControllerFixture::network(const std::function<bool()>& done) {
    // Waits in real time for up to ten seconds without moving fake time, for work that happens
    // over real sockets.
    return QTest::qWaitFor(done, 10000);
}

} // namespace orv::test
