#pragma once

#include "cam_holder_fixture.h"
#include "cam_sim.h"
#include "fake_clock.h"
#include "fake_wake_lock.h"
#include "ui/live/preview_controller.h"
#include "ui/live/recovery_link.h"

#include <QStringList>
#include <memory>

namespace orv::test {

// Records what the preview controller asks of the loss recovery.
class RecordingRecovery final : public RecoveryLink {
public:
    void stopByUser() override { calls.append("stopByUser"); }
    void attachLiveSource(std::shared_ptr<MjpegLpSource> source) override {
        calls.append("attach");
        attached = source;
    }
    void detachLiveSource() override {
        calls.append("detach");
        attached.reset();
    }
    void checkNow() override { calls.append("checkNow"); }
    bool phaseIsNormal() const override { return normal; }

    QStringList calls;
    std::shared_ptr<MjpegLpSource> attached;
    bool normal = true;
};

// The preview controller on the current-camera holder and a simulated camera, its loss recovery
// and wake lock recorded. A test derives from it, calling setUp from init and tearDown from
// cleanup; each case makes its controller itself, once it has chosen its camera or none.
class PreviewControllerFixture {
protected:
    void setUp();
    void tearDown();

    int snapshotReads() const;
    void selectCamera();
    // A new controller, with its first snapshot fetched.
    void makeController();

    FakeClock clock;
    FakeWakeLock wakeLock;
    std::unique_ptr<CamHolderFixture> holder;
    std::unique_ptr<sim::CamSim> sim;
    RecordingRecovery recovery;
    std::unique_ptr<PreviewController> controller;
};

} // namespace orv::test
