#pragma once

#include "core/clock.h"
#include "services/settings/settings_cache.h"
#include "settings_screen_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QProgressBar;
class QVBoxLayout;

namespace orv {

class ActionsCard;
class AppBehaviorCard;
class AppPrefsNotifier;
class CamHttpClient;
class CamLink;
class ClockCard;
class ClockSyncService;
class CloudUpdates;
class DeviceInfoCard;
class FactoryResetCard;
class CamNotifier;
class ImageCard;
class NetworkCard;
class NetworkNotice;
class OfflineBanner;
class PullRefreshArea;
class PrefsStore;
class ScheduleCard;
class SyncErrorBanner;

// What the settings page works with; all of it lives for the whole run.
struct SettingsScreenDeps {
    Clock& clock;
    CamNotifier& cam;
    // The same camera as the home sees it: a factory reset that drops it leaves through the
    // home's own way out.
    CamLink& link;
    AppPrefsNotifier& appPrefs;
    PrefsStore& prefs;
};

// What the lower cards work with besides; each may be absent (tests of the upper cards).
struct SettingsActionDeps {
    // The manual clock sync; without it "時刻を再同期" reports the camera as not connected.
    ClockSyncService* clockSync = nullptr;
    // The cloud release check and its badge; without it neither shows.
    CloudUpdates* cloud = nullptr;
    // Makes the firmware-update page; without it the entry opens nothing.
    std::function<QWidget*()> buildOtaScreen;
};

// The page on which the user sees and changes the selected camera's settings. It opens with what
// the last status said, then reads the camera's configuration back; when that fails it offers a
// retry and editing of the configuration cached for this camera. Pushed on the navigator.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // The first sync waits at most this long for the connect-time set-up to write its defaults.
    static constexpr Duration connectInitWait{6000};

    explicit SettingsScreen(SettingsScreenDeps deps, QWidget* parent = nullptr);
    SettingsScreen(SettingsScreenDeps deps, SettingsActionDeps actions, QWidget* parent = nullptr);

    const SettingsScreenState& state() const { return state_; }

signals:
    // A device sync has run its last step (also when it failed).
    void syncEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildAppBar();
    void _buildCards(QVBoxLayout* list);
    SettingsScreenState _seeded() const;
    void _onCameraForgotten();
    void _update(const std::function<void(SettingsScreenState&)>& change);
    void _refresh();
    void _close();
    void _pullToRefresh();

    QCoro::Task<> _syncFromDevice();
    // The pull's sync: ends the pull indicator however the sync ended.
    QCoro::Task<> _syncFromPull();
    void _editOffline();
    qint64 _tzOffsetMin() const { return state_.tzOffsetMin(); }
    std::unique_ptr<CamHttpClient> _getClient() const;
    void _showSnackBar(const QString& message);
    // Still on the navigator's stack: a closed page is hidden at once and deleted later.
    bool _isShown() const;

    QCoro::Task<> _saveNetwork();
    QCoro::Task<> _saveImage();
    QCoro::Task<> _saveNightmode();
    QCoro::Task<> _saveSleeptime();
    // The sequence the four saves share, from the busy flag on; `post` sends the body taken
    // when the save started.
    QCoro::Task<> _save(bool SettingsScreenState::*busy,
                        std::function<QCoro::Task<>(CamHttpClient&)> post, QString successText);
    void _selectTime(bool start);
    void _selectSleepTime(bool start);
    void _showUsbHelp();

    QCoro::Task<> _checkCloudOta();
    QCoro::Task<> _syncClock();
    // Each asks first; the answer starts the post, which runs on its own.
    QCoro::Task<> _rebootCam();
    QCoro::Task<> _sendReboot(std::shared_ptr<CamHttpClient> camera);
    QCoro::Task<> _factoryReset();
    QCoro::Task<> _sendFactoryReset(std::shared_ptr<CamHttpClient> camera, bool overUsb);
    void _submitSubnet(const QString& text);
    void _openOta();
    void _openLicences();

    Clock& clock_;
    CamNotifier& cam_;
    CamLink& link_;
    AppPrefsNotifier& appPrefs_;
    ClockSyncService* clockSync_;
    QPointer<CloudUpdates> cloud_;
    std::function<QWidget*()> buildOtaScreen_;
    SettingsCache cache_;
    SettingsScreenState state_;
    bool started_ = false;
    // Raised whenever the holder lets its camera go: work begun for the camera before drops
    // its outcome.
    quint64 camera_ = 0;

    QProgressBar* busyLine_;
    PullRefreshArea* scroll_;
    SyncErrorBanner* syncErrorBanner_;
    OfflineBanner* offlineBanner_;
    NetworkCard* networkCard_;
    NetworkNotice* networkNotice_;
    ImageCard* imageCard_;
    ScheduleCard* nightCard_;
    ScheduleCard* sleepCard_;
    ClockCard* clockCard_;
    DeviceInfoCard* deviceInfoCard_;
    AppBehaviorCard* appBehaviorCard_;
    ActionsCard* actionsCard_;
    FactoryResetCard* factoryResetCard_;
};

} // namespace orv
