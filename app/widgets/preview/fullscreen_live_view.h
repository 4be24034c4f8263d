#pragma once

#include "core/clock.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace orv {

class CamNotifier;
class ControlButton;
class LiveIndicator;
class MjpegLpSource;
class PreviewController;
class PreviewDisplayModeNotifier;
class SnapshotView;
class Spinner;

// The live stream over the whole window, black around it, with the LIVE chip and one exit
// control that fades out 3 s after the last tap or pointer movement and comes back with the next.
class FullscreenLiveView : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration hideAfter{3000};
    static constexpr int fadeMs = 300;
    static inline const QString exitTooltip = QStringLiteral("デフォルト表示に戻す");

    FullscreenLiveView(Clock& clock, CamNotifier& cam, PreviewController& preview,
                       PreviewDisplayModeNotifier& displayMode, QWidget* parent = nullptr);
    ~FullscreenLiveView() override;

    bool controlsVisible() const { return controlsVisible_; }
    // The view of the stream while it is on screen here.
    QWidget* streamView() const { return streamView_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    void openStreamView();
    void place();
    void _showControls();
    void _scheduleHide();
    void _exitFullscreen();
    void fadeTo(qreal opacity);

    CamNotifier& cam_;
    PreviewController& preview_;
    PreviewDisplayModeNotifier& displayMode_;
    std::unique_ptr<ClockTimer> hideTimer_;
    bool controlsVisible_ = true;
    std::shared_ptr<MjpegLpSource> shownSource_;
    QPointer<QWidget> streamView_;
    SnapshotView* snapshot_;
    Spinner* spinner_;
    LiveIndicator* live_;
    QWidget* controls_;
    ControlButton* exit_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
};

} // namespace orv
