#include "back_to_home_guard.h"

#include "services/cam/cam_link.h"
#include "ui/live/preview_display_mode.h"
#include "ui/navigator.h"
#include "ui/symbol_icon.h"

#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace orv {

void disconnectAndGoHome(QWidget* from, CamLink& link) {
    // Found before the disconnect: the connected page that holds `from` goes with it.
    QPointer<Navigator> navigator = Navigator::of(from);
    link.disconnect();
    if (navigator)
        navigator->popUntilFirst();
}

BackToHomeButton::BackToHomeButton(CamLink& link, QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("backToHome"));
    setIcon(symbolIcon(Symbol::back, QPalette::WindowText, this));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setToolTip(QStringLiteral("ホームへ戻る（切断）"));
    setAccessibleName(toolTip());
    CamLink* target = &link;
    connect(this, &QToolButton::clicked, this,
            [this, target] { disconnectAndGoHome(this, *target); });
}

HomeReturnGuard::HomeReturnGuard(CamLink& link, PreviewDisplayModeNotifier& displayMode,
                                 QWidget* page, QWidget* parent)
    : QWidget(parent), link_(link), displayMode_(displayMode), page_(page) {
    setObjectName(QStringLiteral("homeReturnGuard"));
    // Taken when the page shows, for its Escape; Tab passes the guard by, having nothing to show.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_->setParent(this);
    layout->addWidget(page_);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Back}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &HomeReturnGuard::onBackOrEscape);
    }
}

bool HomeReturnGuard::_consumeForFullscreen() {
    if (displayMode_.state() != PreviewDisplayMode::fullscreen)
        return false;
    displayMode_.set(PreviewDisplayMode::standard);
    return true;
}

void HomeReturnGuard::onBackOrEscape() {
    if (!_consumeForFullscreen())
        disconnectAndGoHome(this, link_);
}

void HomeReturnGuard::mousePressEvent(QMouseEvent* event) {
    // The mouse's back button is this platform's back request.
    if (event->button() == Qt::BackButton) {
        event->accept();
        onBackOrEscape();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HomeReturnGuard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Escape must work at once, without a click into the page first.
    if (!focusTaken_) {
        focusTaken_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace orv
