#include "licence_text_page.h"

#include "ui/page_bar.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace orv {

LicenceTextPage::LicenceTextPage(const QString& name, const QString& text, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("licenceTextPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPageBar(this, name));

    // Licence texts are laid out for a fixed-width font, some of them as tables.
    auto* body = new QPlainTextEdit(this);
    body->setObjectName(QStringLiteral("licenceText"));
    body->setAccessibleName(name);
    body->setReadOnly(true);
    body->setFrameShape(QFrame::NoFrame);
    body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body->setPlainText(text);
    // The margins of the other pages, so that the text does not run along the window's edges.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 16, 24, 24);
    column->addWidget(body);
    layout->addLayout(column, 1);
}

} // namespace orv
