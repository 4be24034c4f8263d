#pragma once

#include <functional>
#include <memory>

namespace orv {

class AppPrefsNotifier;
class CamNotifier;
class CameraFinder;
class SnapshotService;
class WakeLock;

// What the connected page needs to show the camera's picture: the current-camera holder behind
// the home's link, the settings, the wake lock, the snapshot service and the recovery's own
// discovery. Without them the page shows the address alone.
struct LiveParts {
    CamNotifier* cam = nullptr;
    AppPrefsNotifier* appPrefs = nullptr;
    WakeLock* wakeLock = nullptr;
    SnapshotService* snapshots = nullptr;
    std::function<std::unique_ptr<CameraFinder>()> recoveryDiscovery;
};

} // namespace orv
