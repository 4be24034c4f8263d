#pragma once

#include "cloud_updates.h"
#include "services/ota/ota_controller.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace orv {

class CamNotifier;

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

    // The main button's label for the two states and the page's own busy rule.
    static QString _ctaLabel(const CloudOtaState& cloud, const OtaControllerState& update);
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
    QCoro::Task<> _attach();
    QCoro::Task<> _checkCloud(bool force = true);
    QCoro::Task<> _downloadCloud();
    QCoro::Task<> _applyPrepared(QString manifestFile);
    void _cancel();
    QCoro::Task<> _onOtaSuccess();
    QCoro::Task<> _openReleaseNotes(QString url);
    void _retry();

    void _rebuild();
    QWidget* _buildDeviceCard();
    QWidget* _buildCloudUpdateCard();
    QWidget* _buildProgressCard();
    QWidget* _buildResultCard();
    QWidget* _buildRetryButton();
    QWidget* _buildLogCard();
    QWidget* _inlineNote();
    QWidget* _cloudInfo(const QString& text, const QIcon* icon, const QColor* color);
    QWidget* _row(const QString& label, const QString& value);
    QWidget* _busyBar(std::optional<double> fraction);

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
    std::unique_ptr<OtaController> controller_;
    bool attached_ = false;
    bool successHandled_ = false;
    bool rebooting_ = false;
    std::optional<QString> newFwAfterReboot_;
    bool started_ = false;
    bool closed_ = false;
    std::optional<OtaPhase> lastUpdatePhase_;
    std::optional<CloudOtaPhase> lastCloudPhase_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyHolder_ = nullptr;
};

} // namespace orv
