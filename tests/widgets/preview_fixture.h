/*
 * A test fixture that connects a simulated camera's live stream to a CamNotifier and a
 * PreviewController, using a fake clock, fake wake lock and in-memory prefs. Members are built in
 * declaration order, so each one's dependencies come first. Tests call connect() and then
 * startLive(), and check the booleans they return.
 */
#pragma once

#include "cam_holder_fixture.h"
#include "core/prefs_store.h"
#include "fake_clock.h"
#include "fake_wake_lock.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "sim_fixture.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "ui/live/preview_controller.h"
#include "ui/live/preview_display_mode.h"
#include "ui/messenger.h"

#include <QWidget>
#include <memory>

namespace orv::test {

// A selected simulated camera with its live stream, the preview controller on it, and a frame
// window with the application's snack bar.
struct PreviewFixture {
    FakeClock clock;
    FakeWakeLock wakeLock;
    MemoryPrefsStore store;
    AppPrefsNotifier appPrefs{store};
    DevicePrefs devicePrefs{store, clock};
    NoFinder finder;
    std::unique_ptr<sim::CamSim> sim = startCamSim();
    std::unique_ptr<sim::SimLiveStream> live = std::make_unique<sim::SimLiveStream>(*sim);
    CamNotifier cam{clock, finder, appPrefs, devicePrefs};
    std::unique_ptr<PreviewController> preview;
    PreviewDisplayModeNotifier displayMode;
    std::unique_ptr<QWidget> frame = std::make_unique<QWidget>();
    // Parented to the frame, so destroying the frame also destroys the messenger.
    Messenger* messenger = new Messenger(clock, frame.get());

    PreviewFixture() {
        live->setPaced(false);
        frame->resize(960, 640);
    }
    // The frame and the messenger it owns go before the controller. The other members then go in
    // reverse declaration order.
    ~PreviewFixture() {
        frame.reset();
        preview.reset();
    }

    // Selects the camera and lets the connect-time set-up and the first snapshot finish.
    bool connect() {
        cam.selectEndpoint(endpointOf(*sim));
        // Waits until the camera has been asked for /events. If driveUntil gives up, connect fails
        // and no controller is made.
        if (!driveUntil(clock, [&] { return !sim->requestsTo("/events").isEmpty(); }))
            return false;
        // The controller is created only after that point, so it starts on a camera that is
        // already set up.
        preview = std::make_unique<PreviewController>(cam, appPrefs, clock, wakeLock);
        return driveUntil(clock, [&] { return preview->state().mode == PreviewMode::snapshot; });
    }

    bool startLive() {
        run(clock, preview->showLive());
        // Being in live mode is not enough: the state must also carry a source.
        return preview->state().mode == PreviewMode::live && preview->state().source;
    }
};

} // namespace orv::test
