#include "home_screen.h"

#include "connected_placeholder.h"
#include "offline_home.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "services/discovery/camera_finder.h"
#include "ui/live/connected_scope.h"
#include "ui/live/preview_display_mode.h"
#include "widgets/preview/fullscreen_live_view.h"
#include "widgets/preview/preview_panel.h"
#include "widgets/snapshot/preview_mode_toggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orv {

namespace {

// A small filled circle in the app bar.
class Dot : public QWidget {
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor color_;
};

// A clock face, drawn so that it needs no icon font.
class ClockIcon : public QWidget {
public:
    explicit ClockIcon(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xFF, 0x98, 0x00), 2));
        const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.drawEllipse(face);
        const QPointF centre = face.center();
        painter.drawLine(centre, centre + QPointF(0, -face.height() * 0.3));
        painter.drawLine(centre, centre + QPointF(face.width() * 0.22, 0));
    }
};

} // namespace

HomeScreen::HomeScreen(Clock& clock, CamLink& link, std::function<QWidget*()> buildSetup,
                       QWidget* parent)
    : QWidget(parent), clock_(clock), link_(link), buildSetup_(std::move(buildSetup)) {
    setObjectName(QStringLiteral("homeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("ORV-Cam-QX Live"), bar);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    title->setFont(font);
    title->setAccessibleName(title->text());
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(12);
    barLayout->addLayout(actions_);
    layout->addWidget(bar);

    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(body_, 1);

    connect(&link_, &StateHolderBase::changed, this, &HomeScreen::rebuild);
    rebuild();
}

HomeScreen::~HomeScreen() {
    // The views that watch the connected scope go before it.
    delete fullscreen_;
    delete content_;
    delete scope_;
}

bool HomeScreen::clockNeedsSync(const CamStatus& status, qint64 nowUnix) {
    if (!status.rtcSet.value_or(false))
        return true;
    return status.rtcLastSyncUnix && nowUnix - *status.rtcLastSyncUnix > clockStaleSeconds;
}

QColor HomeScreen::connectionColor(CamConnectionState state) {
    switch (state) {
    case CamConnectionState::connecting:
        return QColor(0xFF, 0x98, 0x00);
    case CamConnectionState::connected:
        return QColor(0x4C, 0xAF, 0x50);
    case CamConnectionState::waitingRecovery:
        return QColor(0xFF, 0xC1, 0x07);
    case CamConnectionState::offline:
    case CamConnectionState::error:
        break;
    }
    return QColor(0x9E, 0x9E, 0x9E);
}

QString HomeScreen::connectionTooltip(CamConnectionState state) {
    return state == CamConnectionState::waitingRecovery ? QStringLiteral("復旧待機中") : QString();
}

QWidget* HomeScreen::_buildConnectionIcon(CamConnectionState state) {
    auto* dot = new Dot(connectionColor(state), this);
    dot->setObjectName(QStringLiteral("connectionDot"));
    dot->setProperty("dotColor", connectionColor(state));
    dot->setToolTip(connectionTooltip(state));
    return dot;
}

QWidget* HomeScreen::_buildClockWarningIcon(const CamStatus& status) {
    if (!clockNeedsSync(status, clock_.nowUnixSeconds()))
        return nullptr;
    auto* icon = new ClockIcon(this);
    icon->setObjectName(QStringLiteral("clockWarning"));
    icon->setToolTip(QStringLiteral("時刻が同期されていません"));
    icon->setAccessibleName(icon->toolTip());
    return icon;
}

void HomeScreen::rebuild() {
    const CamState& state = link_.state();
    const bool selected = state.endpoint.has_value();

    while (QLayoutItem* item = actions_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (selected) {
        actions_->addWidget(_buildConnectionIcon(state.connectionState));
        if (state.status)
            if (QWidget* warning = _buildClockWarningIcon(*state.status))
                actions_->addWidget(warning);
        actions_->addSpacing(8);
    }

    // The offline home keeps itself while nothing is selected: rebuilding it would close nothing
    // but would lose its layout. The connected page follows the camera by itself, so that its
    // preview (and the stream in it) lives as long as the selection.
    if (built_ && selected == showingConnected_)
        return;
    built_ = true;
    if (content_) {
        body_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    if (selected) {
        buildConnected();
    } else {
        dropConnected();
        content_ = new OfflineHome(link_, buildSetup_, this);
    }
    showingConnected_ = selected;
    body_->addWidget(content_);
    content_->show();
}

void HomeScreen::buildConnected() {
    if (!live_) {
        content_ = new ConnectedPlaceholder(link_, nullptr, nullptr, this);
        return;
    }
    auto* scope = new ConnectedScope(clock_, *live_->cam, *live_->appPrefs, *live_->wakeLock,
                                     live_->recoveryDiscovery(), this);
    scope_ = scope;
    auto* panel = new PreviewPanel(clock_, *live_->cam, scope->previewController(),
                                   scope->recoveryController(), scope->displayMode());
    auto* toggle =
        new PreviewModeToggle(scope->previewController(), *live_->cam, *live_->snapshots);
    content_ = new ConnectedPlaceholder(link_, panel, toggle, this);
    connect(&scope->displayMode(), &StateHolderBase::changed, this, &HomeScreen::followDisplayMode);
}

void HomeScreen::dropConnected() {
    if (fullscreen_) {
        fullscreen_->hide();
        fullscreen_->deleteLater();
    }
    // After the page that watches it: deferred deletes run in the order they were asked for.
    if (scope_)
        scope_->deleteLater();
    scope_ = nullptr;
}

void HomeScreen::followDisplayMode() {
    if (!scope_)
        return;
    const bool fullscreen = scope_->displayMode().state() == PreviewDisplayMode::fullscreen;
    if (fullscreen && !fullscreen_) {
        // Over the whole page, the app bar included.
        fullscreen_ = new FullscreenLiveView(clock_, *live_->cam, scope_->previewController(),
                                             scope_->displayMode(), this);
        fullscreen_->setGeometry(rect());
        fullscreen_->show();
        fullscreen_->raise();
        fullscreen_->setFocus();
    } else if (!fullscreen && fullscreen_) {
        fullscreen_->hide();
        fullscreen_->deleteLater();
        fullscreen_ = nullptr;
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fullscreen_)
        fullscreen_->setGeometry(rect());
}

} // namespace orv
