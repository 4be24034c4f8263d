#include "licence_text_page.h"

#include "ui/navigator.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

LicenceTextPage::LicenceTextPage(const QString& name, const QString& text, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("licenceTextPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(this);
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(back->toolTip());
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop();
    });
    bar->addWidget(back);
    auto* title = new QLabel(name, this);
    title->setAccessibleName(name);
    bar->addWidget(title, 1);
    layout->addLayout(bar);

    // Licence texts are laid out for a fixed-width font, some of them as tables.
    auto* body = new QPlainTextEdit(this);
    body->setObjectName(QStringLiteral("licenceText"));
    body->setAccessibleName(name);
    body->setReadOnly(true);
    body->setFrameShape(QFrame::NoFrame);
    body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body->setPlainText(text);
    layout->addWidget(body, 1);
}

} // namespace orv
