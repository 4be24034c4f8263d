#include "preview_panel.h"

#include "core/guarded.h"
#include "preview_controls.h"
#include "recovery_overlay.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "ui/live/mjpeg_lp_source.h"
#include "ui/live/preview_controller.h"
#include "ui/live/preview_display_mode.h"
#include "ui/live/recovery_controller.h"
#include "ui/messenger.h"
#include "ui/plain_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace orv {

namespace {

constexpr int cornerRadius = 12;

bool liveWithSource(const PreviewState& state) {
    return state.mode == PreviewMode::live && state.source != nullptr;
}

// The card's rounded corners, drawn over every layer with smoothing: what lies outside the
// rounded outline is painted in the colour of the page the card stands on. A mask would cut the
// corners in whole pixels, in steps over the video.
class Corners final : public QWidget {
public:
    explicit Corners(QWidget* panel) : QWidget(panel) {
        setObjectName(QStringLiteral("previewCorners"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QWidget* page = parentWidget()->parentWidget();
        painter.fillPath(outside.subtracted(card),
                         (page ? page : parentWidget())->palette().color(QPalette::Window));
    }
};

// Another camera, or the camera reached another way: its picture is fetched anew. A MAC that the
// first status of a typed address fills in is no change; another MAC at the same address (a
// camera swapped on the USB-C cable) is another camera.
bool changedCamera(const CamEndpoint& before, const CamEndpoint& now) {
    if (before.ip != now.ip || before.method != now.method)
        return true;
    const QString was = before.mac.value_or(QString()).trimmed().toUpper();
    const QString is = now.mac.value_or(QString()).trimmed().toUpper();
    return !was.isEmpty() && !is.isEmpty() && was != is;
}

bool sleepFlag(const CamState& state) {
    return state.status && state.status->sleepMode;
}

} // namespace

PreviewPanel::PreviewPanel(Clock& clock, CamNotifier& cam, PreviewController& preview,
                           RecoveryController& recovery, PreviewDisplayModeNotifier& displayMode,
                           QWidget* parent)
    : QWidget(parent), clock_(clock), cam_(cam), preview_(preview), recovery_(recovery),
      displayMode_(displayMode), statusPollTimer_(clock.createTimer(this)),
      snapshot_(new SnapshotView(this)), spinner_(new Spinner(this)), error_(new QWidget(this)),
      errorText_(new PlainLabel(error_)), live_(new LiveIndicator(this)),
      banner_(new QWidget(this)), bannerText_(new PlainLabel(banner_)),
      stop_(new ControlButton(
          Glyph::stop, QStringLiteral("停止"), 24,
          [this] { detached(lcUi(), QStringLiteral("[PreviewPanel] stop"), preview_.stopLive()); },
          this)),
      play_(new ControlButton(
          Glyph::play, QStringLiteral("再生"), 40,
          [this] {
              detached(lcUi(), QStringLiteral("[PreviewPanel] play"), preview_.resumeLive());
          },
          this)),
      fullscreen_(new ControlButton(
          Glyph::fullscreen, QStringLiteral("フルスクリーン"), 24,
          [this] { displayMode_.set(PreviewDisplayMode::fullscreen); }, this)),
      corners_(new Corners(this)) {
    setObjectName(QStringLiteral("previewPanel"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The error layer: icon, message, "再試行".
    error_->setObjectName(QStringLiteral("previewError"));
    auto* errorLayout = new QVBoxLayout(error_);
    errorLayout->addStretch(1);
    auto* errorIcon = new PlainLabel(error_);
    errorIcon->setPixmap(glyphPixmap(Glyph::error, QColor(0xEF, 0x9A, 0x9A), 40));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorIcon);
    errorText_->setObjectName(QStringLiteral("previewErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setStyleSheet(QStringLiteral("color: white;"));
    errorLayout->addWidget(errorText_);
    auto* retry =
        new QPushButton(glyphIcon(Glyph::refresh, Qt::white, 18), QStringLiteral("再試行"), error_);
    retry->setAccessibleName(retry->text());
    retry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent;"
                                        " border: 1px solid rgba(255,255,255,120);"
                                        " border-radius: 16px; padding: 6px 16px; }"));
    connect(retry, &QPushButton::clicked, this,
            [this] { detached(lcUi(), QStringLiteral("[PreviewPanel] retry"), preview_.retry()); });
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);

    // The sleep banner: a translucent strip along the bottom edge.
    banner_->setObjectName(QStringLiteral("sleepBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    banner_->setStyleSheet(QStringLiteral("#sleepBanner { background: rgba(0,0,0,150); }"
                                          "#sleepBanner QLabel { color: white; }"));
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(12, 6, 12, 6);
    auto* moon = new PlainLabel(banner_);
    moon->setPixmap(glyphPixmap(Glyph::bedtime, Qt::white, 18));
    bannerLayout->addWidget(moon);
    bannerLayout->addWidget(bannerText_, 1);
    banner_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&preview_, &StateHolderBase::changed, this, &PreviewPanel::onPreviewChanged);
    connect(&cam_, &StateHolderBase::changed, this, &PreviewPanel::onCamChanged);
    connect(&recovery_, &StateHolderBase::changed, this, &PreviewPanel::onRecoveryChanged);
    connect(&displayMode_, &StateHolderBase::changed, this, &PreviewPanel::rebuild);
    connect(&displayMode_, &StateHolderBase::changed, this, [this] {
        if (displayMode_.state() == PreviewDisplayMode::standard)
            postGuarded(this, lcUi(), QStringLiteral("[PreviewPanel] focus after full screen"),
                        [this] { takeFocusFromFullscreen(); });
    });

    connect(statusPollTimer_.get(), &ClockTimer::timeout, this, &PreviewPanel::pollTick);
    statusPollTimer_->start(statusPollInterval, true);

    lastSleep_ = sleepFlag(cam_.state());
    lastPhase_ = recovery_.state().phase;
    if (cam_.state().endpoint)
        lastEndpoint_ = *cam_.state().endpoint;
    // The window's minimising and restoring reach the panel through the application.
    qApp->installEventFilter(this);
    rebuild();
}

PreviewPanel::~PreviewPanel() {
    qApp->removeEventFilter(this);
    // The stream's connection closes with its view, now.
    delete streamView_;
}

std::optional<QString> PreviewPanel::phaseChangeText(std::optional<RecoveryPhase> previous,
                                                     RecoveryPhase next, bool sleeping) {
    if (!previous || *previous == next)
        return std::nullopt;
    if (*previous == RecoveryPhase::normal && next == RecoveryPhase::shortRetry)
        return QStringLiteral("デバイスの応答がありません。接続の復旧を待機します");
    if (*previous == RecoveryPhase::recovered && next == RecoveryPhase::normal)
        return sleeping
                   ? QStringLiteral(
                         "デバイスが復旧しました（スリープ時間帯のためライブ再開は保留します）")
                   : QStringLiteral("デバイスが復旧しました。ライブを再開します");
    return std::nullopt;
}

std::optional<QString> PreviewPanel::sleepSnackText(SleepTransition transition) {
    switch (transition) {
    case SleepTransition::autoPaused:
        return QStringLiteral(
            "スリープ時間帯に入りました。ライブを一時停止しました（終了後に自動再開）");
    case SleepTransition::autoResumed:
        return QStringLiteral("スリープ時間帯が終了しました。ライブを再開します");
    case SleepTransition::enteredIdle:
    case SleepTransition::exitedIdle:
        break;
    }
    return std::nullopt;
}

QString PreviewPanel::sleepBannerText(bool manualViewing) {
    return manualViewing ? QStringLiteral("スリープ時間帯（手動視聴中）")
                         : QStringLiteral("スリープ時間帯（自動転送停止中）");
}

void PreviewPanel::snack(const QString& text) {
    if (Messenger* messenger = Messenger::of(this))
        messenger->showSnackBar(text);
}

// The full screen's view has gone and the home put the focus back on its page: the user who left
// through the keyboard goes on from the control that brought the full screen.
void PreviewPanel::takeFocusFromFullscreen() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !focus->isAncestorOf(this) || !fullscreen_->isVisibleTo(window()))
        return;
    fullscreen_->setFocus(Qt::OtherFocusReason);
}

// ---- listeners

void PreviewPanel::onPreviewChanged() {
    // The full screen holds only while live plays (or is loading).
    const PreviewState& state = preview_.state();
    if (displayMode_.state() == PreviewDisplayMode::fullscreen) {
        const bool ends = state.mode == PreviewMode::error || state.mode == PreviewMode::paused ||
                          state.mode == PreviewMode::snapshot ||
                          (state.mode == PreviewMode::live && !state.source);
        if (ends)
            displayMode_.set(PreviewDisplayMode::standard);
    }
    rebuild();
}

void PreviewPanel::onCamChanged() {
    const CamState& state = cam_.state();
    const bool sleeping = sleepFlag(state);
    if (lastSleep_ && *lastSleep_ != sleeping && recovery_.state().phase == RecoveryPhase::normal) {
        lastSleep_ = sleeping;
        _showSleepSnack(preview_.onSleepModeChanged(sleeping));
    } else {
        // During a recovery the change is ignored; the value is still the one to compare with.
        lastSleep_ = sleeping;
    }

    if (state.endpoint) {
        const bool changed = lastEndpoint_ && changedCamera(*lastEndpoint_, *state.endpoint);
        lastEndpoint_ = *state.endpoint;
        if (changed) {
            // Never inside the build that noticed it.
            postGuarded(this, lcUi(), QStringLiteral("[PreviewPanel] camera change"),
                        [this] { return _onEndpointChanged(); });
        }
    }
    rebuild();
}

void PreviewPanel::onRecoveryChanged() {
    const RecoveryPhase phase = recovery_.state().phase;
    const std::optional<RecoveryPhase> previous = lastPhase_;
    lastPhase_ = phase;
    _onRecoveryPhaseChanged(previous, phase);
    rebuild();
}

void PreviewPanel::_onRecoveryPhaseChanged(std::optional<RecoveryPhase> previous,
                                           RecoveryPhase next) {
    // A recovery that takes up the schedule of one that had just resumed live is the same
    // outage: the overlay says so, without the snack bar once more.
    if (previous == RecoveryPhase::normal && recovery_.resumedSchedule())
        return;
    // A recovery stopped while its camera was being reconnected (another camera selected) has
    // recovered nothing.
    if (previous == RecoveryPhase::recovered && next == RecoveryPhase::normal &&
        !recovery_.foundAgain())
        return;
    if (const auto text = phaseChangeText(previous, next, sleepFlag(cam_.state())))
        snack(*text);
}

void PreviewPanel::_showSleepSnack(SleepTransition transition) {
    if (const auto text = sleepSnackText(transition))
        snack(*text);
}

QCoro::Task<> PreviewPanel::_onEndpointChanged() {
    displayMode_.set(PreviewDisplayMode::standard);
    // Another camera selected has ended any recovery by now; one still running made the
    // change itself, reconnecting its camera, and resumes live on its own.
    if (recovery_.state().phase != RecoveryPhase::normal)
        co_return;
    QCoro::Task<> again = preview_.reevaluateForEndpoint();
    co_await again;
}

// ---- the status poll

void PreviewPanel::pollTick() {
    if (!cam_.state().endpoint || recovery_.state().phase != RecoveryPhase::normal)
        return;
    // One read at a time: a camera slower than the poll would otherwise pile reads up.
    if (pollInFlight_)
        return;
    detached(lcUi(), QStringLiteral("[PreviewPanel] status poll"), readStatus());
}

QCoro::Task<> PreviewPanel::readStatus() {
    QPointer<PreviewPanel> self(this);
    pollInFlight_ = true;
    CamNotifier& cam = cam_;
    QCoro::Task<> reading = cam.refreshStatus();
    co_await reading;
    if (self)
        self->pollInFlight_ = false;
}

// ---- the window's background and foreground

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    // Whatever window the panel is in at that moment: it may be moved between layouts, and its
    // page may be placed in the window after the panel was made.
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowStateChange || type == QEvent::Hide || type == QEvent::Show) &&
        watched == window() && watched != this) {
        const QWidget* top = window();
        if (type == QEvent::Hide || top->isMinimized())
            toBackground();
        else if (top->isVisible())
            toForeground();
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewPanel::toBackground() {
    if (inBackground_)
        return;
    inBackground_ = true;
    const RecoveryPhase phase = recovery_.state().phase;
    preview_.onAppBackground();
    recovery_.onAppBackground();
    if (phase == RecoveryPhase::normal)
        detached(lcUi(), QStringLiteral("[PreviewPanel] pause"), preview_.pauseLive());
}

void PreviewPanel::toForeground() {
    if (!inBackground_)
        return;
    inBackground_ = false;
    recovery_.onAppForeground();
    // What was held meanwhile (the end of the sleep period, a camera found again) plays now.
    preview_.onAppForeground();
}

// ---- the layers

void PreviewPanel::rebuild() {
    const PreviewState& state = preview_.state();
    const RecoveryState& recovery = recovery_.state();
    const bool normal = recovery.phase == RecoveryPhase::normal;
    const bool standard = displayMode_.state() == PreviewDisplayMode::standard;
    const bool liveShown = liveWithSource(state) && standard;

    _buildContent(liveShown);
    live_->setVisible(liveShown);

    const CamState& cam = cam_.state();
    const bool sleepBanner = sleepFlag(cam) && normal;
    banner_->setVisible(sleepBanner);
    if (sleepBanner) {
        bannerText_->setText(sleepBannerText(liveWithSource(state)));
        bannerText_->setAccessibleName(bannerText_->text());
    }

    stop_->setVisible(normal && liveWithSource(state));
    play_->setVisible(normal && state.mode == PreviewMode::paused);

    const bool searching = recovery.phase == RecoveryPhase::shortRetry ||
                           recovery.phase == RecoveryPhase::recoveryPolling;
    if (searching && !overlay_)
        overlay_ = new RecoveryOverlay(clock_, recovery_, this);
    if (!searching && overlay_)
        delete overlay_;
    if (overlay_) {
        overlay_->setState(recovery);
        overlay_->show();
    }
    fullscreen_->setVisible(liveShown);
    place();
}

void PreviewPanel::_buildContent(bool liveShown) {
    const PreviewState& state = preview_.state();
    if (!liveShown || state.source != shownSource_) {
        // Destroyed, not hidden: the connection closes in this step, before a full-screen view
        // of the same source opens its own.
        delete streamView_;
        shownSource_.reset();
    }
    if (liveShown && !shownSource_) {
        shownSource_ = state.source;
        // Opened after this step, once a full-screen view that leaves in it is gone.
        postGuarded(this, lcUi(), QStringLiteral("[PreviewPanel] stream view"),
                    [this] { openStreamView(); });
    }
    const bool error = state.mode == PreviewMode::error;
    error_->setVisible(error);
    if (error)
        errorText_->setText(state.error.value_or(QStringLiteral("再生できません")));
    errorText_->setAccessibleName(errorText_->text());
    snapshot_->setVisible(!liveShown && !error);
    if (!liveShown && !error)
        snapshot_->setBytes(cam_.state().snapshotBytes);
    spinner_->setVisible(state.mode == PreviewMode::loading);
}

void PreviewPanel::openStreamView() {
    const PreviewState& state = preview_.state();
    if (streamView_ || !shownSource_ || state.source != shownSource_ || !liveWithSource(state) ||
        displayMode_.state() != PreviewDisplayMode::standard)
        return;
    streamView_ = shownSource_->buildView();
    streamView_->setParent(this);
    streamView_->setObjectName(QStringLiteral("previewStream"));
    place();
    streamView_->show();
}

void PreviewPanel::place() {
    const QRect area = rect();
    if (streamView_)
        streamView_->setGeometry(area);
    snapshot_->setGeometry(area);
    spinner_->setGeometry(area);
    error_->setGeometry(area);
    live_->move(16, 16);
    const int bannerHeight = banner_->sizeHint().height();
    banner_->setGeometry(0, height() - bannerHeight, width(), bannerHeight);
    stop_->move(width() - stop_->width() - 8, height() - stop_->height() - 8);
    play_->move((width() - play_->width()) / 2, (height() - play_->height()) / 2);
    if (overlay_)
        overlay_->setGeometry(area);
    fullscreen_->move(width() - fullscreen_->width() - 4, 4);

    // Bottom to top: content, LIVE chip, sleep banner, playback control, overlay, full screen.
    if (streamView_)
        streamView_->raise();
    snapshot_->raise();
    spinner_->raise();
    error_->raise();
    live_->raise();
    banner_->raise();
    stop_->raise();
    play_->raise();
    if (overlay_)
        overlay_->raise();
    fullscreen_->raise();
    corners_->setGeometry(rect());
    corners_->raise();
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PreviewPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace orv
