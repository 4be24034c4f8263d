#pragma once

#include "core/clock.h"
#include "models/cam_endpoint.h"
#include "recovery_overlay.h"
#include "ui/live/preview_state.h"
#include "ui/live/recovery_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace orv {

class CamNotifier;
class ControlButton;
class LiveIndicator;
class MjpegLpSource;
class PreviewController;
class PreviewDisplayModeNotifier;
class RecoveryController;
class SnapshotView;
class Spinner;

// The card with the selected camera's picture: the live stream, the last snapshot, loading or an
// error, and over it the LIVE chip, the sleep banner, play and stop, the recovery overlay and the
// full-screen control. It also does the connected camera's screen-wide work: the 30 s status
// poll, the window's background and foreground changes, the sleep flag and the recovery phase
// as snack bars, and a new camera selected while it stays.
//
// The holders come in explicitly and belong to the connected scope; the panel may be moved
// between layouts (a new parent) without its poll restarting or its stream reconnecting.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration statusPollInterval{30000};

    PreviewPanel(Clock& clock, CamNotifier& cam, PreviewController& preview,
                 RecoveryController& recovery, PreviewDisplayModeNotifier& displayMode,
                 QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // The snack bar text for a change of the recovery phase, none when the change shows nothing.
    static std::optional<QString> phaseChangeText(std::optional<RecoveryPhase> previous,
                                                  RecoveryPhase next, bool sleeping);
    static std::optional<QString> sleepSnackText(SleepTransition transition);
    static QString sleepBannerText(bool manualViewing);

    // What the layers show, for the tests and the screenshots.
    QWidget* streamView() const { return streamView_; }
    RecoveryOverlay* overlay() const { return overlay_; }
    bool statusReadInFlight() const { return pollInFlight_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {640, 360}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void takeFocusFromFullscreen();
    void _buildContent(bool liveShown);
    void openStreamView();
    void place();
    void pollTick();
    QCoro::Task<> readStatus();
    void onPreviewChanged();
    void onCamChanged();
    void onRecoveryChanged();
    void _onRecoveryPhaseChanged(std::optional<RecoveryPhase> previous, RecoveryPhase next);
    void _showSleepSnack(SleepTransition transition);
    QCoro::Task<> _onEndpointChanged();
    void toBackground();
    void toForeground();
    void snack(const QString& text);

    Clock& clock_;
    CamNotifier& cam_;
    PreviewController& preview_;
    RecoveryController& recovery_;
    PreviewDisplayModeNotifier& displayMode_;

    std::optional<CamEndpoint> lastEndpoint_;
    std::unique_ptr<ClockTimer> statusPollTimer_;
    bool pollInFlight_ = false;
    std::optional<bool> lastSleep_;
    std::optional<RecoveryPhase> lastPhase_;
    bool inBackground_ = false;

    std::shared_ptr<MjpegLpSource> shownSource_;
    QPointer<QWidget> streamView_;
    SnapshotView* snapshot_;
    Spinner* spinner_;
    QWidget* error_;
    QLabel* errorText_;
    LiveIndicator* live_;
    QWidget* banner_;
    QLabel* bannerText_;
    ControlButton* stop_;
    ControlButton* play_;
    QPointer<RecoveryOverlay> overlay_;
    ControlButton* fullscreen_;
    QWidget* corners_;
};

} // namespace orv
