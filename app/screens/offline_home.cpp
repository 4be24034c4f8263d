/*
 * Builds the home shown while no camera is selected and starts the connection flows from it. When
 * showing or resizing crosses into another breakpoint, the page is rebuilt for desktop, tablet or
 * mobile, and every variant reuses the same buttons and links. The USB-C and wireless buttons
 * start coroutines. Each shows a progress dialog that the user cannot dismiss, awaits the link,
 * closes the dialog and reports failure in an error dialog. Each also checks whether the home was
 * deleted while it waited.
 */
#include "offline_home.h"

#include "core/guarded.h"
#include "splash_screen.h"
#include "ui/app_theme.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/pill_button.h"
#include "ui/plain_label.h"
#include "ui/spinning_indicator.h"
#include "ui/symbol_icon.h"
#include "utils/breakpoints.h"
#include "widgets/manual_ip_dialog.h"

#include <QCommandLinkButton>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace orv {

namespace {

// The page's surface with a trace of the primary colour, painted from the theme the panel shows
// now: a style sheet would keep the colour of the theme it was made in through a switch.
class BrandPanel : public QWidget {
public:
    explicit BrandPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme roles = AppTheme::roles(this);
        const QColor& tint = roles.surface;
        // Each channel is 92% surface and 8% primary. For example, a surface red of 1.0 and a
        // primary red of 0.4 give 0.92 + 0.032 = 0.952.
        QPainter(this).fillRect(
            rect(), QColor::fromRgbF(tint.redF() * 0.92f + roles.primary.redF() * 0.08f,
                                     tint.greenF() * 0.92f + roles.primary.greenF() * 0.08f,
                                     tint.blueF() * 0.92f + roles.primary.blueF() * 0.08f));
    }
};

// The label is word-wrapped and centred, and its font is scaled from the widget's default size.
// The text also becomes its accessible name.
QLabel* textLabel(const QString& text, QWidget* parent, qreal scale = 1.0, bool bold = false) {
    auto* label = new PlainLabel(text, parent);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A column of the given width at most, centred in its parent.
QWidget* centredColumn(QWidget* column, int maxWidth, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* outer = new QHBoxLayout(holder);
    column->setParent(holder);
    // The stretches of weight 1 on either side, against the column's 100, give nearly all spare
    // width to the column until it reaches the cap. Past the cap, the stretches centre it.
    column->setMaximumWidth(maxWidth);
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    return holder;
}

} // namespace

CamEndpoint chooseWirelessEndpoint(const QList<CamEndpoint>& found,
                                   const std::optional<QString>& lastSelectedMac) {
    // Both sides are upper-cased before comparing, so a stored "aa:bb" matches an endpoint whose
    // MAC is "AA:BB".
    const std::optional<QString> wanted =
        lastSelectedMac ? std::optional<QString>(lastSelectedMac->toUpper()) : std::nullopt;
    for (const CamEndpoint& endpoint : found) {
        const std::optional<QString> mac =
            endpoint.mac ? std::optional<QString>(endpoint.mac->toUpper()) : std::nullopt;
        if (mac == wanted)
            return endpoint;
    }
    return found.first();
}

OfflineHome::OfflineHome(CamLink& link, std::function<QWidget*()> buildSetup, QWidget* parent)
    : QWidget(parent), link_(link), buildSetup_(std::move(buildSetup)),
      root_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("offlineHome"));
    root_->setContentsMargins(0, 0, 0, 0);
}

void OfflineHome::showEvent(QShowEvent* event) {
    relayout();
    QWidget::showEvent(event);
}

void OfflineHome::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

void OfflineHome::relayout() {
    // Desktop is checked first, then tablet, and mobile takes the rest.
    const Layout next = Breakpoints::isDesktop(this)  ? Layout::desktop
                        : Breakpoints::isTablet(this) ? Layout::tablet
                                                      : Layout::mobile;
    // laidOut_ forces the first call to build, even though layout_ starts as mobile. After that, a
    // resize within the same class keeps the current widgets and their state.
    if (laidOut_ && next == layout_)
        return;
    laidOut_ = true;
    layout_ = next;
    // The old page leaves the layout and is hidden at once, and deleteLater frees it after the
    // current event.
    if (current_) {
        root_->removeWidget(current_);
        current_->hide();
        current_->deleteLater();
    }
    switch (next) {
    case Layout::desktop:
        current_ = _buildDesktop();
        break;
    case Layout::tablet:
        current_ = _buildTablet();
        break;
    case Layout::mobile:
        current_ = _buildMobile();
        break;
    }
    root_->addWidget(current_);
    current_->show();
}

QWidget* OfflineHome::_buildDesktop() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("offlineDesktop"));
    auto* halves = new QHBoxLayout(page);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);

    auto* brand = new BrandPanel(page);
    brand->setObjectName(QStringLiteral("brandPanel"));
    auto* brandLayout = new QVBoxLayout(brand);
    brandLayout->addStretch(1);
    auto* icon = new PlainLabel(brand);
    icon->setPixmap(appIcon(120));
    icon->setFixedSize(120, 120);
    brandLayout->addWidget(icon, 0, Qt::AlignHCenter);
    brandLayout->addSpacing(16);
    brandLayout->addWidget(textLabel(QStringLiteral("ORV-Cam-QX Live"), brand, 1.8, true));
    brandLayout->addStretch(1);
    halves->addWidget(brand, 1);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->addStretch(1);
    columnLayout->addWidget(textLabel(QStringLiteral("Camera に接続"), column, 1.6, true));
    columnLayout->addSpacing(24);
    columnLayout->addWidget(_buildButtons());
    columnLayout->addSpacing(16);
    columnLayout->addWidget(_buildLinks());
    columnLayout->addStretch(1);
    // The brand panel and the column each get stretch 1, so the halves are equal; the column is
    // capped at 400.
    halves->addWidget(centredColumn(column, 400, page), 1);
    return page;
}

QWidget* OfflineHome::_buildTablet() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addStretch(1);
    layout->addWidget(textLabel(QStringLiteral("ORV-Cam-QX Live へようこそ"), column, 1.8, true));
    layout->addSpacing(8);
    layout->addWidget(textLabel(
        QStringLiteral("高品質なストリーミングを 11ah 無線または USB で体験してください。"),
        column));
    layout->addSpacing(24);
    layout->addWidget(_buildButtons());
    layout->addSpacing(16);
    layout->addWidget(_buildLinks());
    layout->addStretch(1);
    // The column is made without a parent because centredColumn reparents it. The tablet column is
    // capped at 600.
    QWidget* page = centredColumn(column, 600, this);
    page->setObjectName(QStringLiteral("offlineTablet"));
    return page;
}

QWidget* OfflineHome::_buildMobile() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addStretch(1);
    layout->addWidget(textLabel(QStringLiteral("Camera に接続してください"), column, 1.3, true));
    layout->addSpacing(24);
    layout->addWidget(_buildButtons());
    layout->addSpacing(16);
    layout->addWidget(_buildLinks());
    layout->addStretch(1);
    // QWIDGETSIZE_MAX leaves the column uncapped, so it spans the whole narrow screen.
    QWidget* page = centredColumn(column, QWIDGETSIZE_MAX, this);
    page->setObjectName(QStringLiteral("offlineMobile"));
    return page;
}

QWidget* OfflineHome::_buildButtons() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* usb = new QPushButton(QStringLiteral("USB-C で接続"), box);
    usb->setAccessibleName(usb->text());
    usb->setObjectName(QStringLiteral("filledButton"));
    usb->setMinimumHeight(44);
    QFont bold = usb->font();
    bold.setBold(true);
    usb->setFont(bold);
    usb->setIcon(symbolIcon(Symbol::usb, QPalette::HighlightedText, usb));
    usb->setIconSize(QSize(20, 20));
    paintAsPill(usb, PillFill::primary, 24);
    layout->addWidget(usb);

    auto* wifi = new QPushButton(QStringLiteral("Wi-Fi HaLow で接続"), box);
    wifi->setAccessibleName(wifi->text());
    wifi->setObjectName(QStringLiteral("tonalButton"));
    wifi->setMinimumHeight(44);
    wifi->setIcon(symbolIcon(Symbol::wifi, QPalette::ButtonText, wifi));
    wifi->setIconSize(QSize(20, 20));
    paintAsPill(wifi, PillFill::tonal, 24);
    layout->addWidget(wifi);

    // Each flow runs as a detached coroutine, so the click returns at once; detached receives the
    // log category and a label for the flow.
    connect(usb, &QPushButton::clicked, this, [this] {
        detached(lcUi(), QStringLiteral("[HomeScreen] USB-C connect"), _connectUsb());
    });
    connect(wifi, &QPushButton::clicked, this, [this] {
        detached(lcUi(), QStringLiteral("[HomeScreen] wireless connect"), _connectWireless());
    });
    return box;
}

QWidget* OfflineHome::_buildLinks() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* setup = new QPushButton(QStringLiteral("初めての設定 (Setup Wizard)"), box);
    setup->setAccessibleName(setup->text());
    setup->setMinimumHeight(36);
    paintAsPill(setup, PillFill::text, 12);
    // The wizard is a page of its own; without one there is nothing to open.
    setup->setEnabled(static_cast<bool>(buildSetup_));
    layout->addWidget(setup);

    auto* manual = new QPushButton(QStringLiteral("IP を手動入力"), box);
    manual->setAccessibleName(manual->text());
    manual->setMinimumHeight(36);
    paintAsPill(manual, PillFill::text, 12);
    layout->addWidget(manual);

    // The setup page is built only at click time. When Navigator::of returns null for this widget,
    // the click does nothing.
    connect(setup, &QPushButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(buildSetup_());
    });
    connect(manual, &QPushButton::clicked, this, [this] { _showManualIpDialog(); });
    return box;
}

OverlayDialog* OfflineHome::_showConnectingDialog(const QString& message) {
    DialogHost* host = DialogHost::of(this);
    // Without a DialogHost no dialog is shown, and the flow gets nullptr, which its QPointer
    // handles.
    if (host == nullptr)
        return nullptr;
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("connectingDialog"));
    auto* spinner = new SpinningIndicator(36, QColor(), card);
    spinner->setAccessibleName(message);
    card->content()->addWidget(spinner, 0, Qt::AlignHCenter);
    card->content()->addWidget(textLabel(message, card));
    // Neither a click on the barrier nor Escape closes this dialog, so only the flow that opened
    // it does, through done(0).
    return host->show(card, {.barrierDismissible = false, .escapeDismissible = false});
}

void OfflineHome::_showError(const QString& message) {
    DialogHost* host = DialogHost::of(this);
    if (host == nullptr)
        return;
    auto* card = new DialogCard(QStringLiteral("接続失敗"));
    card->setObjectName(QStringLiteral("errorDialog"));
    auto* text = new PlainLabel(message, card);
    text->setAccessibleName(message);
    card->content()->addWidget(text);
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    OverlayDialog* dialog = host->show(card);
    // OK closes the dialog with result 1. The dialog is the connection's context, so the
    // connection ends with it.
    connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
}

QCoro::Task<> OfflineHome::_connectUsb() {
    // self and link are copied before the first co_await, because after resuming this may point at
    // a deleted home. The link is reached through the copied pointer, and self tells whether the
    // home is still there.
    QPointer<OfflineHome> self(this);
    CamLink* link = &link_;
    QPointer<OverlayDialog> progress = _showConnectingDialog(QStringLiteral("USB-C で接続中…"));
    co_await link->connectUsb();
    // The dialog this flow opened goes on every path, also when the home went meanwhile; a
    // modal left behind would lock the window.
    if (progress)
        progress->done(0);
    if (!self)
        co_return;
    // Failure is read from the link's state after the await, and only the error state gets a
    // message.
    if (link->state().connectionState == CamConnectionState::error)
        _showError(QStringLiteral("USB-C で Cam が見つかりません"));
}

QCoro::Task<> OfflineHome::_connectWireless() {
    QPointer<OfflineHome> self(this);
    CamLink* link = &link_;
    QPointer<OverlayDialog> progress =
        _showConnectingDialog(QStringLiteral("Wi-Fi HaLow で探索中…"));
    const QList<CamEndpoint> found = co_await link->discoverWirelessAll();
    if (progress)
        progress->done(0);
    // A found camera is selected through the link even if the home was deleted meanwhile. The
    // error message needs the home, so it is shown only while self is set.
    if (!found.isEmpty()) {
        link->selectEndpoint(chooseWirelessEndpoint(found, link->lastSelectedMac()));
        co_return;
    }
    if (self)
        _showError(QStringLiteral("Wi-Fi で Cam が見つかりません"));
}

void OfflineHome::_showManualIpDialog() {
    // Delegates to showManualIpDialog, passing this page and the link.
    showManualIpDialog(this, link_);
}

} // namespace orv
