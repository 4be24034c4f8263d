/*
 * Builds and owns the process's shared services, each constructed from references to ones made
 * earlier in the initializer list, from the prefs store through the camera notifier to the cloud
 * and snapshots. The update controller is made only on demand and told to forget when the camera
 * is forgotten. Teardown runs in a set order so that no part is freed while another still refers
 * to it.
 */
#include "app_scope.h"

#include "platform/secret_store_reach.h"
#include "widgets/snapshot/system_snapshot_platform.h"

#include <QDir>
#include <QStandardPaths>

namespace orv {

AppScope::AppScope(Clock& clock, LabSettings lab, std::unique_ptr<PrefsStore> prefs,
                   QObject* parent)
    : QObject(parent), clock_(clock), lab_(std::move(lab)), prefs_(std::move(prefs)),
      appPrefs_(std::make_unique<AppPrefsNotifier>(*prefs_)),
      devicePrefs_(std::make_unique<DevicePrefs>(*prefs_, clock_)),
      discovery_(std::make_unique<CamDiscovery>(clock_, DiscoverySeams::from(lab_))),
      camNotifier_(std::make_unique<CamNotifier>(clock_, *discovery_, *appPrefs_, *devicePrefs_)),
      clockSync_(std::make_unique<ClockSyncService>(clock_, *camNotifier_, lab_.sntpServers)),
      camLink_(std::make_unique<NotifierCamLink>(*camNotifier_, *appPrefs_)),
      secureStore_(makeSecureStore(lab_, platformSecretStoreReachable)),
      cloud_(std::make_unique<CloudApp>(clock_, *secureStore_, lab_.cloudConfigPath,
                                        compiledCloudOptions())),
      snapshotPlatform_(std::make_unique<SystemSnapshotPlatform>()),
      snapshots_(std::make_unique<SnapshotService>(*appPrefs_, clock_, *snapshotPlatform_)) {
    // Clock sync needs the notifier to be built, so the notifier learns of it only afterwards, and
    // is unhooked in the destructor before clockSync_ is freed.
    camNotifier_->setClockSyncService(clockSync_.get());
    // An update decision is made for one camera's firmware: it never stands for another.
    connect(camNotifier_.get(), &CamNotifier::cameraForgotten, this, [this] {
        if (otaUpdate_)
            otaUpdate_->forgetCamera();
    });
}

AppScope::~AppScope() {
    otaUpdate_.reset();
    // The holder's reads may still be under way: it goes before what it refers to.
    camLink_.reset();
    camNotifier_->setClockSyncService(nullptr);
    clockSync_.reset();
    camNotifier_.reset();
}

OtaUpdateController& AppScope::otaUpdateController() {
    // Made on first request only; until then a forgotten camera has no controller to tell.
    if (!otaUpdate_)
        otaUpdate_ = std::make_unique<OtaUpdateController>(
            clock_, *prefs_, std::make_unique<OtaSasClient>(clock_, *cloud_, !lab_.lab),
            QDir::tempPath());
    return *otaUpdate_;
}

std::unique_ptr<PrefsStore> AppScope::openPrefs(const LabSettings& lab) {
    // A lab data folder overrides the platform's app-local data location; the folder is created if
    // needed before the store opens prefs.json in it.
    const QString folder =
        lab.dataDir.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            : lab.dataDir;
    QDir().mkpath(folder);
    return std::make_unique<JsonFilePrefsStore>(
        QDir(folder).filePath(QStringLiteral("prefs.json")));
}

AppThemeMode AppScope::themeModeOf(ThemeModePref pref) {
    // Only light and dark map to fixed modes; system, and any value outside the three, gives the
    // system mode.
    switch (pref) {
    case ThemeModePref::light:
        return AppThemeMode::light;
    case ThemeModePref::dark:
        return AppThemeMode::dark;
    case ThemeModePref::system:
        break;
    }
    return AppThemeMode::system;
}

} // namespace orv
