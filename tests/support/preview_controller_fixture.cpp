/*
 * Builds the holder and the simulated camera per case and drops them again. selectCamera waits
 * until the camera was asked for its status. makeController waits for a new snapshot read or an
 * error.
 */
#include "preview_controller_fixture.h"

#include "sim_fixture.h"

#include <QTest>

namespace orv::test {

void PreviewControllerFixture::setUp() {
    holder = std::make_unique<CamHolderFixture>(clock);
    sim = startCamSim();
    QVERIFY(sim);
    // Fresh fakes for each case, so no records carry over.
    wakeLock = FakeWakeLock();
    recovery = RecordingRecovery();
}

void PreviewControllerFixture::tearDown() {
    // The controller goes before the holder whose notifier it uses.
    controller.reset();
    holder.reset();
    sim.reset();
}

int PreviewControllerFixture::snapshotReads() const {
    return int(sim->requestsTo("/snapshot").size());
}

void PreviewControllerFixture::selectCamera() {
    holder->notifier.selectEndpoint(endpointOf(*sim));
    QVERIFY(driveUntil(clock, [&] { return !sim->requestsTo("/status").isEmpty(); }));
    settle();
}

void PreviewControllerFixture::makeController() {
    const int before = snapshotReads();
    controller =
        std::make_unique<PreviewController>(holder->notifier, holder->appPrefs, clock, wakeLock);
    controller->setRecovery(&recovery);
    QVERIFY(driveUntil(clock, [&] {
        return controller->state().mode != PreviewMode::loading &&
               (snapshotReads() > before || controller->state().mode == PreviewMode::error);
    }));
    // What starting asked of the recovery is dropped; cases see only what follows.
    recovery.calls.clear();
}

} // namespace orv::test
