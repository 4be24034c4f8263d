#pragma once

#include "core/clock.h"
#include "core/lab_settings.h"
#include "core/prefs_store.h"
#include "core/secure_store.h"
#include "notifier_cam_link.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/cloud/cloud_app.h"
#include "services/cloud/ota_update_controller.h"
#include "services/discovery/cam_discovery.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/prefs/device_prefs.h"
#include "services/snapshot/snapshot_service.h"
#include "ui/app_theme.h"

#include <QObject>
#include <memory>

namespace orv {

// What lives for the whole process: the settings of the run, the preferences, the current camera
// with its discovery and clock sync, the cloud app and the cloud update controller.
class AppScope : public QObject {
    Q_OBJECT
public:
    AppScope(Clock& clock, LabSettings lab, std::unique_ptr<PrefsStore> prefs,
             QObject* parent = nullptr);
    ~AppScope() override;

    // The program's store in the data folder (ORVCAM_DATA_DIR, else the platform's).
    static std::unique_ptr<PrefsStore> openPrefs(const LabSettings& lab);
    static AppThemeMode themeModeOf(ThemeModePref pref);

    Clock& clock() const { return clock_; }
    const LabSettings& lab() const { return lab_; }
    PrefsStore& prefs() const { return *prefs_; }
    AppPrefsNotifier& appPrefs() const { return *appPrefs_; }
    CamNotifier& camNotifier() const { return *camNotifier_; }
    CamLink& cam() const { return *camLink_; }
    // The one set of camera names: it keeps names that could not be written in memory, so every
    // reader must share it.
    DevicePrefs& devicePrefs() const { return *devicePrefs_; }
    CloudApp& cloud() const { return *cloud_; }
    ClockSyncService& clockSync() const { return *clockSync_; }
    SecureStore& secureStore() const { return *secureStore_; }
    SnapshotService& snapshots() const { return *snapshots_; }
    // Made on first use; bundles go under the system's temporary folder.
    OtaUpdateController& otaUpdateController();

private:
    Clock& clock_;
    LabSettings lab_;
    std::unique_ptr<PrefsStore> prefs_;
    std::unique_ptr<AppPrefsNotifier> appPrefs_;
    std::unique_ptr<DevicePrefs> devicePrefs_;
    std::unique_ptr<CamDiscovery> discovery_;
    std::unique_ptr<CamNotifier> camNotifier_;
    std::unique_ptr<ClockSyncService> clockSync_;
    std::unique_ptr<NotifierCamLink> camLink_;
    std::unique_ptr<SecureStore> secureStore_;
    std::unique_ptr<CloudApp> cloud_;
    std::unique_ptr<SnapshotPlatform> snapshotPlatform_;
    std::unique_ptr<SnapshotService> snapshots_;
    std::unique_ptr<OtaUpdateController> otaUpdate_;
};

} // namespace orv
