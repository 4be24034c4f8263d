/*
 * Builds the connected-camera home screen: a device card holding the preview panel, name, address
 * and a refresh button, plus a right pane with actions and the device list. One widget tree is
 * built once, and relayout() re-arranges it for mobile, tablet or desktop widths on every show and
 * resize. The card's labels are refreshed from the camera link's state and from name changes in
 * the device list. Pull-to-refresh on either scroll area, the F5 shortcut and the card's refresh
 * button all ask the link to refresh its status.
 */
#include "online_home.h"

#include "connected_parts.h"
#include "core/guarded.h"
#include "core/log.h"
#include "services/cam/cam_link.h"
#include "services/prefs/device_prefs.h"
#include "ui/app_theme.h"
#include "ui/elided_label.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/pressable.h"
#include "ui/pull_refresh_area.h"
#include "ui/symbol_icon.h"
#include "ui/theme/theme_follower.h"
#include "utils/breakpoints.h"
#include "widgets/device_list_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// With a plain shadow the frame draws its line in the text colour, so colouring the text with
// outlineVariant colours the line.
QFrame* dividerLine(QFrame::Shape shape, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    colourText(line, &ColorScheme::outlineVariant);
    return line;
}

// A bordered tile with curved corners that reacts to a tap anywhere on it.
class ActionTile : public PressableFrame {
    Q_OBJECT
public:
    // The two stretches centre the icon and the bold label vertically within the fixed 96-pixel
    // height. The icon pixmap is re-rendered at 32 px whenever the theme changes.
    ActionTile(Symbol symbol, const QString& label, QWidget* parent) : PressableFrame(parent) {
        setObjectName(QStringLiteral("settingsTile"));
        setAccessibleName(label);
        setFixedHeight(96);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        auto* icon = new PlainLabel(this);
        followTheme(icon, [icon, symbol](const ColorScheme& roles) {
            icon->setPixmap(symbolIcon(symbol, roles.onSurfaceVariant, 32).pixmap(32, 32));
        });
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new PlainLabel(label, this);
        QFont font = text->font();
        font.setBold(true);
        text->setFont(font);
        layout->addWidget(text, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }

protected:
    // The border is drawn from the palette at every paint, so that a theme switch reaches it;
    // the focus ring is the style's.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme roles = AppTheme::roles(this);
        painter.setPen(QPen(roles.outline, 1));
        // Moving each edge half a pixel inward puts the 1-pixel pen on pixel centres, so the
        // antialiased border stays crisp and inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        paintFocus(painter);
    }
    void focusInEvent(QFocusEvent* event) override {
        // Repainting on each focus change makes paintFocus draw the ring or drop it straight away.
        PressableFrame::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        PressableFrame::focusOutEvent(event);
        update();
    }
};

// The user's actions beside or below the device card.
class RightPane : public QWidget {
    Q_OBJECT
public:
    // The deps reference is bound to the copy that OnlineHome keeps as a member, so it stays valid
    // for the pane's life.
    RightPane(const ConnectedHomeDeps& deps, ConnectedParts& parts, QWidget* parent)
        : QWidget(parent), deps_(deps), parts_(parts) {
        setObjectName(QStringLiteral("rightPane"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(16);
        title_ = new PlainLabel(QStringLiteral("Actions"), this);
        title_->setObjectName(QStringLiteral("actionsTitle"));
        QFont font = title_->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        font.setBold(true);
        title_->setFont(font);
        layout->addWidget(title_);
        layout->addWidget(_buildActionGrid());
        // The title starts hidden; relayout shows it only in the desktop layout.
        setShowActionsTitle(false);
    }

    void setShowActionsTitle(bool show) { title_->setVisible(show); }
    DeviceListPanel* deviceList() const { return deviceList_; }

private:
    // Stacks the optional mode toggle, the Settings tile, a divider and the device list. The
    // toggle is added only when parts returns a widget for it.
    QWidget* _buildActionGrid() {
        auto* grid = new QWidget(this);
        auto* layout = new QVBoxLayout(grid);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        if (QWidget* toggle = parts_.buildModeToggle(grid))
            layout->addWidget(toggle, 0, Qt::AlignHCenter);
        layout->addWidget(_buildActionButton([this] { openSettings(); }));
        layout->addWidget(dividerLine(QFrame::HLine, grid));
        deviceList_ =
            new DeviceListPanel(deps_.clock, deps_.link, deps_.names, deps_.buildSetup, grid);
        layout->addWidget(deviceList_);
        return grid;
    }

    QWidget* _buildActionButton(std::function<void()> onTap) {
        auto* tile = new ActionTile(Symbol::settings, QStringLiteral("Settings"), this);
        connect(tile, &ActionTile::tapped, this, std::move(onTap));
        return tile;
    }

    // Does nothing when no settings builder was given or no Navigator encloses this pane;
    // otherwise it pushes a newly built settings page.
    void openSettings() {
        debugLog(lcUi(), QStringLiteral("[HomeScreen] Action Button Tapped: Settings"));
        if (!deps_.buildSettings)
            return;
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(deps_.buildSettings());
    }

    const ConnectedHomeDeps& deps_;
    ConnectedParts& parts_;
    QLabel* title_;
    DeviceListPanel* deviceList_ = nullptr;
};

// One fixed tree for the three layouts: the device card never changes its parent, so the live
// view inside it stays on screen (and its stream open) when a resize switches the layout; only
// the right pane moves, between its own column and the single list of the mobile layout.
class OnlineHome : public QWidget {
    Q_OBJECT
public:
    // none exists only before the first relayout, so the first show or resize always builds a
    // layout.
    enum class Layout { none, mobile, tablet, desktop };

    OnlineHome(const ConnectedHomeDeps& deps, ConnectedParts& parts, QWidget* parent)
        : QWidget(parent), deps_(deps) {
        setObjectName(QStringLiteral("connectedHome"));
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(0);

        // The left scroll area holds the card, then a trailing stretch that keeps the card at the
        // top; placePane may insert the pane between them.
        left_ = new PullRefreshArea(deps_.clock, this);
        left_->setObjectName(QStringLiteral("leftList"));
        auto* leftContent = new QWidget;
        leftList_ = new QVBoxLayout(leftContent);
        leftList_->setContentsMargins(0, 0, 0, 0);
        leftList_->setSpacing(0);
        card_ = _buildDeviceCard(parts, leftContent);
        leftList_->addWidget(card_);
        leftList_->addStretch(1);
        left_->setWidget(leftContent);
        row_->addWidget(left_);

        divider_ = dividerLine(QFrame::VLine, this);
        row_->addWidget(divider_);

        right_ = new PullRefreshArea(deps_.clock, this);
        right_->setObjectName(QStringLiteral("rightList"));
        auto* rightContent = new QWidget;
        rightList_ = new QVBoxLayout(rightContent);
        rightList_->setContentsMargins(0, 0, 0, 0);
        pane_ = new RightPane(deps_, parts, rightContent);
        rightList_->addWidget(pane_);
        rightList_->addStretch(1);
        right_->setWidget(rightContent);
        row_->addWidget(right_);

        // Each area is captured so the refresh spinner runs on the list that was pulled, not on
        // both.
        for (PullRefreshArea* area : {left_, right_})
            connect(area, &PullRefreshArea::refreshRequested, this,
                    [this, area] { pullRefresh(area); });
        auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
        connect(f5, &QShortcut::activated, this, [this] { activeList()->pull(); });

        connect(&deps_.link, &StateHolderBase::changed, this, &OnlineHome::updateCard);
        connect(pane_->deviceList(), &DeviceListPanel::namesChanged, this, &OnlineHome::updateCard);
        // Called once here so the labels are filled before any state change arrives.
        updateCard();
    }

    Layout currentLayout() const { return layout_; }

protected:
    void showEvent(QShowEvent* event) override {
        relayout();
        QWidget::showEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        relayout();
        QWidget::resizeEvent(event);
    }

private:
    void relayout() {
        // Desktop is tested first, then tablet; anything narrower is mobile, so next is never
        // none.
        const Layout next = Breakpoints::isDesktop(this)  ? Layout::desktop
                            : Breakpoints::isTablet(this) ? Layout::tablet
                                                          : Layout::mobile;
        // Skipping an unchanged layout means most resize events cost nothing and leave the pane
        // and scroll positions alone.
        if (next == layout_)
            return;
        layout_ = next;
        switch (next) {
        case Layout::desktop:
            _buildDesktop();
            break;
        case Layout::tablet:
            _buildTablet();
            break;
        case Layout::mobile:
        case Layout::none:
            _buildMobile();
            break;
        }
        // The property lets style sheets and tests match the current layout by name.
        setProperty("layout", next == Layout::desktop  ? QStringLiteral("desktop")
                              : next == Layout::tablet ? QStringLiteral("tablet")
                                                       : QStringLiteral("mobile"));
    }

    void placePane(QVBoxLayout* list) {
        // Nothing moves when the pane already sits in that list's content widget.
        if (pane_->parentWidget() == list->parentWidget())
            return;
        // Reparenting takes the pane out of the old list's layout. Inserting at count() - 1 puts
        // it before the trailing stretch: in the left list that is after the card, and in the
        // emptied right list it is index 0.
        pane_->setParent(list->parentWidget());
        list->insertWidget(list->count() - 1, pane_);
        // A reparented widget is hidden by Qt, so it has to be shown again.
        pane_->show();
    }

    void _buildDesktop() {
        _buildRightPane(true);
        placePane(rightList_);
        left_->setPullEnabled(true);
        divider_->show();
        right_->show();
        // The right column is fixed at 320 px and the left column takes all the remaining width
        // (stretch 1 against 0).
        right_->setFixedWidth(320);
        row_->setStretch(0, 1);
        row_->setStretch(2, 0);
    }

    void _buildTablet() {
        _buildRightPane(false);
        placePane(rightList_);
        // The device card does not scroll here: only the right column pulls.
        left_->setPullEnabled(false);
        // Scrolling back to the top stops an offset left over from another layout from hiding part
        // of the card, now that it cannot be pulled.
        left_->verticalScrollBar()->setValue(0);
        divider_->hide();
        right_->show();
        // Undoes the desktop layout's fixed 320 px, which had set both the minimum and the maximum
        // width.
        right_->setMinimumWidth(0);
        right_->setMaximumWidth(QWIDGETSIZE_MAX);
        // Left and right share the row 3:2; at 1000 px with the divider hidden that is about 600
        // and 400 px.
        row_->setStretch(0, 3);
        row_->setStretch(2, 2);
    }

    void _buildMobile() {
        _buildRightPane(false);
        placePane(leftList_);
        left_->setPullEnabled(true);
        divider_->hide();
        // With the right area hidden, the pane lives in the left list under the card, and stretch
        // 0 gives the hidden column no share of the width.
        right_->hide();
        row_->setStretch(0, 1);
        row_->setStretch(2, 0);
    }

    void _buildRightPane(bool showActionsTitle) { pane_->setShowActionsTitle(showActionsTitle); }

    // The preview panel is optional: it is kept in panel_ and added only when parts builds one.
    // Its parent is the card, which never moves between layouts.
    QWidget* _buildDeviceCard(ConnectedParts& parts, QWidget* parent) {
        auto* card = new QWidget(parent);
        card->setObjectName(QStringLiteral("deviceCard"));
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);
        if (QWidget* panel = parts.buildPreviewPanel(card)) {
            panel_ = panel;
            layout->addWidget(panel);
        }
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        name_ = new ElidedLabel(card);
        name_->setObjectName(QStringLiteral("cardName"));
        QFont font = name_->font();
        font.setPointSizeF(font.pointSizeF() * 1.2);
        font.setBold(true);
        name_->setFont(font);
        texts->addWidget(name_);
        address_ = new ElidedLabel(card);
        address_->setObjectName(QStringLiteral("cardAddress"));
        texts->addWidget(address_);
        row->addLayout(texts, 1);
        auto* refresh = new QToolButton(card);
        refresh->setObjectName(QStringLiteral("cardRefresh"));
        refresh->setIcon(symbolIcon(Symbol::refresh, QPalette::WindowText, refresh));
        refresh->setIconSize(QSize(24, 24));
        refresh->setAutoRaise(true);
        refresh->setToolTip(QStringLiteral("更新"));
        refresh->setAccessibleName(refresh->toolTip());
        row->addWidget(refresh);
        layout->addLayout(row);
        // The lambda captures only the link, not this. detached runs the status refresh without
        // waiting for it, under the given log text.
        CamLink* link = &deps_.link;
        connect(refresh, &QToolButton::clicked, this, [link] {
            detached(lcUi(), QStringLiteral("[HomeScreen] status refresh"), link->refreshStatus());
        });
        return card;
    }

    // Runs on each link state change and each device-list name change. A stored name is looked up
    // only when the endpoint yields a nameable MAC; with no endpoint both labels fall back, and
    // the address becomes empty.
    void updateCard() {
        const CamState& state = deps_.link.state();
        std::optional<QString> stored;
        if (state.endpoint)
            if (const std::optional<QString> mac = DeviceListPanel::nameableMac(*state.endpoint))
                stored = deps_.names.getName(*mac);
        name_->setFullText(deviceCardName(stored, state));
        address_->setFullText(state.endpoint ? state.endpoint->ip : QString());
    }

    // The list that F5 pulls: the one that scrolls in this layout.
    PullRefreshArea* activeList() const { return layout_ == Layout::tablet ? right_ : left_; }

    // The QPointer covers the area being deleted while the status refresh is pending; after the
    // await, no member of this is touched, only the guarded pointer.
    QCoro::Task<> pullRefresh(PullRefreshArea* area) {
        QPointer<PullRefreshArea> shown(area);
        CamLink* link = &deps_.link;
        area->setRefreshing(true);
        co_await link->refreshStatus();
        if (shown)
            shown->setRefreshing(false);
    }

    // A by-value copy, so the references inside it, and the pane that binds to this member, do not
    // depend on the caller's struct.
    const ConnectedHomeDeps deps_;
    QHBoxLayout* row_;
    PullRefreshArea* left_;
    PullRefreshArea* right_;
    QVBoxLayout* leftList_;
    QVBoxLayout* rightList_;
    QFrame* divider_;
    QWidget* card_;
    // Guarded, because the preview panel is built by parts and may be null or be deleted apart
    // from this screen.
    QPointer<QWidget> panel_;
    ElidedLabel* name_ = nullptr;
    ElidedLabel* address_ = nullptr;
    RightPane* pane_;
    Layout layout_ = Layout::none;
};

} // namespace

// Example: stored name "" and device id "QX-12" give "QX-12"; with no status, or an empty id, the
// fixed default name is returned.
QString deviceCardName(const std::optional<QString>& storedName, const CamState& state) {
    // Empty texts name nothing, as in the device list.
    if (storedName && !storedName->isEmpty())
        return *storedName;
    if (state.status && !state.status->deviceId.isEmpty())
        return state.status->deviceId;
    return QStringLiteral("ORV-Cam-QX");
}

// The returned widget is owned by parent through Qt's parent-child ownership.
QWidget* buildConnectedHome(const ConnectedHomeDeps& deps, ConnectedParts& parts, QWidget* parent) {
    return new OnlineHome(deps, parts, parent);
}

} // namespace orv

#include "online_home.moc"
