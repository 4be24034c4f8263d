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
class QScrollArea;
class QVBoxLayout;

namespace orv {

class AppPrefsNotifier;
class CamHttpClient;
class CamNotifier;
class ImageCard;
class NetworkCard;
class NetworkNotice;
class OfflineBanner;
class PrefsStore;
class ScheduleCard;
class SyncErrorBanner;

// What the settings page works with; all of it lives for the whole run.
struct SettingsScreenDeps {
    Clock& clock;
    CamNotifier& cam;
    AppPrefsNotifier& appPrefs;
    PrefsStore& prefs;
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

    const SettingsScreenState& state() const { return state_; }

signals:
    // A device sync has run its last step (also when it failed).
    void syncEnded();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildAppBar();
    void _buildCards(QVBoxLayout* list);
    void _update(const std::function<void(SettingsScreenState&)>& change);
    void _refresh();
    void _close();
    void _pullToRefresh();

    QCoro::Task<> _syncFromDevice();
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

    Clock& clock_;
    CamNotifier& cam_;
    SettingsCache cache_;
    SettingsScreenState state_;
    bool started_ = false;

    QProgressBar* busyLine_;
    QScrollArea* scroll_;
    QProgressBar* pullIndicator_;
    int pullStartY_ = -1;
    SyncErrorBanner* syncErrorBanner_;
    OfflineBanner* offlineBanner_;
    NetworkCard* networkCard_;
    NetworkNotice* networkNotice_;
    ImageCard* imageCard_;
    ScheduleCard* nightCard_;
    ScheduleCard* sleepCard_;
};

} // namespace orv
