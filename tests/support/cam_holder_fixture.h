#pragma once

#include "core/clock.h"
#include "core/prefs_store.h"
#include "services/cam/cam_notifier.h"
#include "services/discovery/camera_finder.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"

namespace orv::test {

// Finds nothing: the tests select their simulated camera themselves.
class NoFinder final : public CameraFinder {
public:
    QCoro::Task<std::optional<CamEndpoint>> _tryUsbDirect() override {
        std::optional<CamEndpoint> none;
        co_return none;
    }
    QCoro::Task<QList<CamEndpoint>> discoverWirelessAll(std::optional<QString>) override {
        QList<CamEndpoint> none;
        co_return none;
    }
};

// The current-camera holder and what it stands on: preferences in memory, the camera names and a
// finder that finds nothing. Made afresh for each test, so that none sees another's preferences.
struct CamHolderFixture {
    explicit CamHolderFixture(Clock& clock)
        : devicePrefs(store, clock), notifier(clock, finder, appPrefs, devicePrefs) {}

    MemoryPrefsStore store;
    NoFinder finder;
    AppPrefsNotifier appPrefs{store};
    DevicePrefs devicePrefs;
    CamNotifier notifier;
};

} // namespace orv::test
