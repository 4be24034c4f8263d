/*
 * Builds the main page and swaps it between an offline page and a connected page as the link's
 * endpoint appears and goes. The connected page owns the selection's ConnectedParts and puts the
 * app bar and connected home under an OverlayStack, which lays the full-screen view over them
 * while the parts' display mode asks for it. While connected, the bar's action row (connection dot
 * and clock warning) is rebuilt on every link change. The pages themselves are replaced only when
 * a selection starts or ends.
 */
#include "home_screen.h"

#include "offline_home.h"
#include "online_home.h"
#include "ui/app_theme.h"
#include "ui/coverable_layer.h"
#include "ui/plain_label.h"
#include "widgets/back_to_home_guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orv {

namespace {

// A small filled circle in the app bar.
class Dot : public QWidget {
public:
    // role_ is resolved against the theme at each paint, so after a theme switch the next repaint
    // shows the new colour.
    Dot(RoleOf role, QWidget* parent) : QWidget(parent), role_(role) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::roles(this).*role_);
        // Inset by one pixel on each side, so the antialiased edge of the 12-pixel circle stays
        // inside the 14-pixel widget.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    RoleOf role_;
};

// A clock face, drawn so that it needs no icon font.
class ClockIcon : public QWidget {
public:
    explicit ClockIcon(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::roles(this).warning, 2));
        const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.drawEllipse(face);
        const QPointF centre = face.center();
        // Both hands start at the centre of the 18-pixel face: one goes up by 30% of its height
        // (5.4 px), the other right by 22% of its width (about 4 px).
        painter.drawLine(centre, centre + QPointF(0, -face.height() * 0.3));
        painter.drawLine(centre, centre + QPointF(face.width() * 0.22, 0));
    }
};

// The connected page owns the parts of its selection; its widgets refer to them, so they go
// first.
class ConnectedPage : public QWidget {
public:
    ConnectedPage(std::unique_ptr<ConnectedParts> parts, QWidget* parent)
        : QWidget(parent), parts_(std::move(parts)) {
        setObjectName(QStringLiteral("connectedPage"));
    }
    // This runs in the destructor body, so every direct child widget is deleted while parts_ still
    // exists. Members are destroyed only after the body, and QWidget's own child cleanup comes
    // later still.
    ~ConnectedPage() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

    ConnectedParts& parts() const { return *parts_; }

private:
    std::unique_ptr<ConnectedParts> parts_;
};

// The home page at the bottom, and the full-screen view over all of it, app bar included, while
// the display mode asks for it.
class OverlayStack : public QWidget {
public:
    OverlayStack(ConnectedParts& parts, QWidget* parent) : QWidget(parent), parts_(parts) {
        setObjectName(QStringLiteral("homeStack"));
        connect(&parts_.displayMode(), &StateHolderBase::changed, this, &OverlayStack::follow);
    }

    // Reparents the base and sizes it to fill the stack; resizeEvent keeps it filling the stack
    // afterwards. Because base_ is a QPointer, it reads null if the layer is deleted elsewhere.
    void setBase(CoverableLayer* base) {
        base_ = base;
        base_->setParent(this);
        base_->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (base_)
            base_->setGeometry(rect());
        if (overlay_)
            overlay_->setGeometry(rect());
    }

private:
    void follow() {
        const bool fullscreen = parts_.displayMode().state() == PreviewDisplayMode::fullscreen;
        // Nothing happens while the overlay already matches the mode. Parts may return nullptr, as
        // PlainConnectedParts does, and then nothing changes.
        if (fullscreen && !overlay_) {
            overlay_ = parts_.buildFullscreenView(this);
            if (overlay_) {
                overlay_->setGeometry(rect());
                overlay_->show();
                overlay_->raise();
                overlay_->setFocus(Qt::OtherFocusReason);
                if (base_)
                    base_->setCovered(true);
            }
        } else if (!fullscreen && overlay_) {
            // This is read before hide(), because hiding the overlay moves focus out of it and the
            // answer would be lost.
            const bool hadFocus = overlay_->isAncestorOf(QApplication::focusWidget());
            overlay_->hide();
            // Deletion is left to the event loop. overlay_ is cleared at once, so the next change
            // into full screen builds a fresh view.
            overlay_->deleteLater();
            overlay_ = nullptr;
            if (base_)
                base_->setCovered(false);
            // Back to the guard, so that the next Escape still reaches it.
            if (hadFocus && parentWidget())
                parentWidget()->setFocus(Qt::OtherFocusReason);
        }
    }

    ConnectedParts& parts_;
    QPointer<CoverableLayer> base_;
    QPointer<QWidget> overlay_;
};

} // namespace

HomeScreen::HomeScreen(Clock& clock, CamLink& link, DevicePrefs& names, HomePages pages,
                       QWidget* parent)
    : QWidget(parent), clock_(clock), link_(link), names_(names), pages_(std::move(pages)),
      root_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("homeScreen"));
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    // The signal is connected before the first rebuild, so no later link change is missed; that
    // first rebuild builds the initial page.
    connect(&link_, &StateHolderBase::changed, this, &HomeScreen::rebuild);
    rebuild();
}

QWidget* HomeScreen::buildBar(QWidget* parent, bool connected) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(connected ? 4 : 16, 0, 0, 0);
    if (connected)
        barLayout->addWidget(new BackToHomeButton(link_, bar));
    auto* title = new PlainLabel(QStringLiteral("ORV-Cam-QX Live"), bar);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    title->setFont(font);
    title->setAccessibleName(title->text());
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    // Only the connected bar has the action row. updateActions fills it and returns early while
    // actions_ is null.
    if (connected) {
        actions_ = new QHBoxLayout;
        actions_->setSpacing(12);
        barLayout->addLayout(actions_);
    }
    return bar;
}

bool HomeScreen::clockNeedsSync(const CamStatus& status, qint64 nowUnix) {
    if (!status.rtcSet.value_or(false))
        return true;
    // With the RTC set, the warning is due only when a last sync time is known and more than
    // clockStaleSeconds old. For example, now 200000 and last sync 100000 gives an age of 100000 >
    // 86400, so it is due. A sync exactly 86400 seconds old is not yet due, and an unknown sync
    // time never is.
    return status.rtcLastSyncUnix && nowUnix - *status.rtcLastSyncUnix > clockStaleSeconds;
}

RoleOf HomeScreen::connectionColor(CamConnectionState state) {
    switch (state) {
    case CamConnectionState::connecting:
        return &ColorScheme::warning;
    case CamConnectionState::connected:
        return &ColorScheme::success;
    case CamConnectionState::waitingRecovery:
        return &ColorScheme::caution;
    case CamConnectionState::offline:
    case CamConnectionState::error:
        break;
    }
    return &ColorScheme::outline;
}

QString HomeScreen::connectionStateName(CamConnectionState state) {
    switch (state) {
    case CamConnectionState::offline:
        return QStringLiteral("offline");
    case CamConnectionState::connecting:
        return QStringLiteral("connecting");
    case CamConnectionState::connected:
        return QStringLiteral("connected");
    case CamConnectionState::error:
        return QStringLiteral("error");
    case CamConnectionState::waitingRecovery:
        return QStringLiteral("waitingRecovery");
    }
    return QString();
}

QString HomeScreen::connectionTooltip(CamConnectionState state) {
    return state == CamConnectionState::waitingRecovery ? QStringLiteral("復旧待機中") : QString();
}

QWidget* HomeScreen::_buildConnectionIcon(CamConnectionState state) {
    auto* dot = new Dot(connectionColor(state), this);
    dot->setObjectName(QStringLiteral("connectionDot"));
    // The dotColor property records the colour resolved at build time, while the painted colour
    // follows the theme at each paint.
    dot->setProperty("dotColor", AppTheme::roles(this).*connectionColor(state));
    dot->setToolTip(connectionTooltip(state));
    // What the colour tells the eye, a screen reader hears: the state, in the tooltip's words
    // where it has one.
    dot->setAccessibleName(dot->toolTip().isEmpty() ? connectionStateName(state) : dot->toolTip());
    return dot;
}

QWidget* HomeScreen::_buildClockWarningIcon(const CamStatus& status) {
    // Returns nullptr when no warning is due, and updateActions then adds nothing.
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
    // A selection while offline builds the connected page. No selection while connected, or no
    // page yet on the first call, builds the offline page. In every other case the current page
    // stays, so the offline home keeps its state and the connected page keeps its live view.
    if (selected && !connected_)
        showConnected();
    else if (!selected && (connected_ || !content_))
        showOffline();
    if (connected_)
        updateActions(state);
}

void HomeScreen::updateActions(const CamState& state) {
    if (!actions_)
        return;
    // takeAt(0) returns null once the layout is empty, which ends the loop. Widgets are hidden at
    // once and deleted later; each layout item is deleted here.
    while (QLayoutItem* item = actions_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    actions_->addWidget(_buildConnectionIcon(state.connectionState));
    if (state.status)
        if (QWidget* warning = _buildClockWarningIcon(*state.status))
            actions_->addWidget(warning);
    actions_->addSpacing(8);
}

void HomeScreen::showOffline() {
    // The old page leaves the layout and is hidden now; the event loop deletes it later. The new
    // page replaces it in content_ below.
    if (content_) {
        root_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    connected_ = false;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("offlinePage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBar(page, false));
    layout->addWidget(new OfflineHome(link_, pages_.buildSetup, page), 1);
    content_ = page;
    root_->addWidget(content_);
    content_->show();
}

void HomeScreen::showConnected() {
    if (content_) {
        root_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    connected_ = true;
    // Without a factory, the page gets PlainConnectedParts: a display mode with no preview, toggle
    // or full-screen view.
    auto* page =
        new ConnectedPage(pages_.makeConnectedParts ? pages_.makeConnectedParts()
                                                    : std::make_unique<PlainConnectedParts>(),
                          this);
    // This reference stays valid as long as the page that owns the parts, and every widget built
    // below refers to it.
    ConnectedParts& parts = page->parts();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    // The stack is made without a parent. It takes the scaffold as its base below and is handed to
    // the HomeReturnGuard that goes into the page's layout.
    auto* stack = new OverlayStack(parts, nullptr);
    auto* scaffold = new CoverableLayer;
    auto* layout = new QVBoxLayout(scaffold);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBar(scaffold, true));
    const ConnectedHomeDeps deps{clock_, link_, names_, pages_.buildSetup, pages_.buildSettings};
    layout->addWidget(buildConnectedHome(deps, parts, scaffold), 1);
    stack->setBase(scaffold);
    pageLayout->addWidget(new HomeReturnGuard(link_, parts.displayMode(), stack, page));

    content_ = page;
    root_->addWidget(content_);
    content_->show();
}

} // namespace orv
