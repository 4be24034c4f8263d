#pragma once

#include "services/cloud/cloud_updates.h"
#include "services/ota/ota_controller.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QVBoxLayout;

namespace orv {

class CamNotifier;
class CloudUpdateCard;
class OtaDeviceCard;
class OtaLogCard;
class OtaProgressCard;
class OtaResultCard;

// What the update page works with. The update controller is made for the page and disposed with
// it; the cloud and the camera live for the whole run.
struct OtaScreenDeps {
    CamNotifier& cam;
    CloudUpdates& cloud;
    std::function<std::unique_ptr<OtaController>()> makeController;
    // Opens an address in the external browser; the system's URL launcher when empty.
    std::function<QCoro::Task<>(QUrl)> openUrl = {};
    // Busy bars run without a fixed position; off in tests, whose driver waits for a quiet loop.
    bool animateBusy = true;
};

// The firmware-update page: binds the update controller to the selected camera, checks the
// cloud, downloads on request, applies the prepared bundle while shown, follows the update and
// has the camera rebooted after a success.
class OtaScreen : public QWidget {
    Q_OBJECT
public:
    explicit OtaScreen(OtaScreenDeps deps, QWidget* parent = nullptr);
    ~OtaScreen() override;

    OtaController& controller() const { return *controller_; }
    bool attached() const { return attached_; }
    bool successHandled() const { return successHandled_; }
    bool rebooting() const { return rebooting_; }
    const std::optional<QString>& newFwAfterReboot() const { return newFwAfterReboot_; }

    // Only http and https addresses reach the browser: another scheme could start a program.
    static bool isOpenableReleaseNotes(const QUrl& url);

signals:
    // `_attach` has run its last step (also when no camera was selected).
    void attachEnded();
    // The steps after a success have ended.
    void successEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The camera let go for another one at the same address: the page starts again for the
    // camera now selected, with a controller of its own.
    void _onCameraForgotten();
    QCoro::Task<> _attach();
    QCoro::Task<> _checkCloud(bool force = true);
    QCoro::Task<> _downloadCloud();
    QCoro::Task<> _applyPrepared(QString manifestFile);
    void _cancel();
    QCoro::Task<> _onOtaSuccess();
    QCoro::Task<> _openReleaseNotes(QString url);
    void _retry();

    // Brings the shown layout and its cards up to the holders' states. Cards are made once and
    // changed in place, so a progress step touches only what it changes and the keyboard focus
    // stays where it is; only the set of cards shown changes with the phases.
    void _refresh();
    void _buildFullLayout();

    QString _targetDeviceId() const;
    QString _runningFwVersion() const;
    bool _cloudBusy() const;
    bool _isShown() const;

    void _onUpdateChanged();
    void _onCloudChanged();

    CamNotifier& cam_;
    CloudUpdates& cloud_;
    std::function<QCoro::Task<>(QUrl)> openUrl_;
    bool animateBusy_;
    std::function<std::unique_ptr<OtaController>()> makeController_;
    std::unique_ptr<OtaController> controller_;
    // Raised whenever the holder lets its camera go: work begun for the camera before drops
    // its outcome.
    quint64 camera_ = 0;
    bool attached_ = false;
    bool successHandled_ = false;
    bool rebooting_ = false;
    std::optional<QString> newFwAfterReboot_;
    bool started_ = false;
    bool closed_ = false;
    std::optional<OtaPhase> lastUpdatePhase_;
    std::optional<CloudOtaPhase> lastCloudPhase_;
    QVBoxLayout* bodyHolder_ = nullptr;
    QWidget* message_ = nullptr;
    QWidget* full_ = nullptr;
    OtaDeviceCard* deviceCard_ = nullptr;
    CloudUpdateCard* cloudCard_ = nullptr;
    OtaProgressCard* progressCard_ = nullptr;
    OtaResultCard* resultCard_ = nullptr;
    QPushButton* retry_ = nullptr;
    OtaLogCard* logCard_ = nullptr;
};

} // namespace orv
