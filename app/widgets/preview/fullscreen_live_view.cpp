#include "fullscreen_live_view.h"

#include "core/guarded.h"
#include "preview_controls.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "ui/live/preview_controller.h"
#include "ui/live/preview_display_mode.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

namespace orv {

FullscreenLiveView::FullscreenLiveView(Clock& clock, CamNotifier& cam, PreviewController& preview,
                                       PreviewDisplayModeNotifier& displayMode, QWidget* parent)
    : QWidget(parent), cam_(cam), preview_(preview), displayMode_(displayMode),
      hideTimer_(clock.createTimer(this)), snapshot_(new SnapshotView(this)),
      spinner_(new Spinner(this)), live_(new LiveIndicator(this)), controls_(new QWidget(this)),
      exit_(new ControlButton(
          Glyph::fullscreenExit, exitTooltip, 24, [this] { _exitFullscreen(); }, controls_)),
      opacity_(new QGraphicsOpacityEffect(controls_)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)) {
    setObjectName(QStringLiteral("fullscreenLiveView"));
    // Qt drops a move without buttons at the first widget under the pointer that does not track
    // the mouse. The control layer covers the whole view and the exit control sits on it: both
    // track, ignore the move and so pass it up here, where every move postpones the fade.
    setMouseTracking(true);
    controls_->setMouseTracking(true);
    exit_->setMouseTracking(true);
    controls_->setObjectName(QStringLiteral("fullscreenControls"));
    // The view's focus is its exit control's, and Tab never leaves for the home beneath it.
    setFocusProxy(exit_);
    opacity_->setOpacity(1.0);
    controls_->setGraphicsEffect(opacity_);
    fade_->setDuration(fadeMs);
    connect(hideTimer_.get(), &ClockTimer::timeout, this, [this] {
        controlsVisible_ = false;
        // A hidden control lets taps through, so a tap where it sits only brings it back.
        controls_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        fadeTo(0.0);
    });
    connect(&preview_, &StateHolderBase::changed, this, &FullscreenLiveView::rebuild);
    connect(&cam_, &StateHolderBase::changed, this, &FullscreenLiveView::rebuild);
    // Leaving the full screen closes this view's connection in that very step, before the
    // panel opens its own after it.
    connect(&displayMode_, &StateHolderBase::changed, this, [this] {
        if (displayMode_.state() != PreviewDisplayMode::fullscreen)
            delete streamView_;
    });
    rebuild();
    _scheduleHide();
}

FullscreenLiveView::~FullscreenLiveView() {
    // The stream's connection closes with its view, now, not at a later delete.
    delete streamView_;
}

void FullscreenLiveView::rebuild() {
    const PreviewState& state = preview_.state();
    const bool live = state.mode == PreviewMode::live && state.source;
    if (!live || state.source != shownSource_) {
        delete streamView_;
        shownSource_.reset();
    }
    if (live && !shownSource_) {
        shownSource_ = state.source;
        // Opened after the step that brought this view in: the panel's view of the same source
        // leaves in that step, so the camera never sees two stream connections.
        postGuarded(this, lcUi(), QStringLiteral("[FullscreenLiveView] stream view"),
                    [this] { openStreamView(); });
    }
    snapshot_->setVisible(!live);
    spinner_->setVisible(!live);
    if (!live)
        snapshot_->setBytes(cam_.state().snapshotBytes);
    live_->setVisible(state.source != nullptr);
    place();
}

void FullscreenLiveView::openStreamView() {
    const PreviewState& state = preview_.state();
    if (streamView_ || !shownSource_ || state.source != shownSource_ ||
        state.mode != PreviewMode::live || displayMode_.state() != PreviewDisplayMode::fullscreen)
        return;
    streamView_ = shownSource_->buildView();
    streamView_->setParent(this);
    streamView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
    streamView_->show();
}

void FullscreenLiveView::place() {
    snapshot_->setGeometry(rect());
    spinner_->setGeometry(rect());
    if (streamView_)
        streamView_->setGeometry(rect());
    live_->move(16, 16);
    controls_->setGeometry(rect());
    exit_->move(width() - exit_->width() - 8, 8);
    // Bottom to top: the picture, the LIVE chip, the control layer.
    if (streamView_)
        streamView_->lower();
    snapshot_->lower();
    spinner_->raise();
    live_->raise();
    controls_->raise();
}

void FullscreenLiveView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void FullscreenLiveView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::black);
}

void FullscreenLiveView::mousePressEvent(QMouseEvent* event) {
    _showControls();
    event->accept();
}

void FullscreenLiveView::mouseMoveEvent(QMouseEvent* event) {
    _showControls();
    event->accept();
}

bool FullscreenLiveView::focusNextPrevChild(bool) {
    // Tab stays on the one control here, and shows it as a tap does. The focus may not move, so
    // the window is told that the keyboard is in use, which shows the control's focus ring.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    exit_->setFocus(Qt::TabFocusReason);
    exit_->update();
    _showControls();
    return true;
}

void FullscreenLiveView::_showControls() {
    if (!controlsVisible_) {
        controlsVisible_ = true;
        controls_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        fadeTo(1.0);
    }
    _scheduleHide();
}

void FullscreenLiveView::_scheduleHide() {
    hideTimer_->stop();
    hideTimer_->start(hideAfter);
}

void FullscreenLiveView::_exitFullscreen() {
    displayMode_.set(PreviewDisplayMode::standard);
}

void FullscreenLiveView::fadeTo(qreal opacity) {
    fade_->stop();
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(opacity);
    fade_->start();
}

} // namespace orv
