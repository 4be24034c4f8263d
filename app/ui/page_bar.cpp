/*
 * Builds the 56-pixel bar of a stacked page: an auto-raised back button with a symbol icon, then a
 * heading with the title at 1.35 times the label's font size that takes the rest of the row. The
 * back button pops the page from the navigator that holds it.
 */
#include "page_bar.h"

#include "navigator.h"
#include "plain_label.h"
#include "symbol_icon.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace orv {

QWidget* buildPageBar(QWidget* page, const QString& title) {
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("pageBar"));
    bar->setFixedHeight(56);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("pageBack"));
    back->setIcon(symbolIcon(Symbol::back, QPalette::WindowText, back));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(back->toolTip());
    layout->addWidget(back);
    auto* heading = new PlainLabel(title, bar);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    heading->setFont(font);
    heading->setAccessibleName(title);
    layout->addWidget(heading, 1);
    // The page is the connection's context, so the slot goes with the page; only a page still on
    // top pops, so a later click on a page already replaced does nothing.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (Navigator* navigator = Navigator::of(page))
            if (navigator->top() == page)
                navigator->pop();
    });
    return bar;
}

} // namespace orv
