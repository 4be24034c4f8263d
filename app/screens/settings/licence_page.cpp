#include "licence_page.h"

#include "ui/navigator.h"
#include "ui/symbol_icon.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// The maker's line of the deployment.
const char* const legalNotice = "© ORV-Cam-QX Live project";

QLabel* centred(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

} // namespace

QString LicencePage::notices() {
    QFile file(QStringLiteral(":/licences/notices.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

LicencePage::LicencePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("licencePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(this);
    back->setIcon(symbolIcon(Symbol::back, QPalette::WindowText, back));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(back->toolTip());
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop();
    });
    bar->addWidget(back);
    bar->addWidget(new QLabel(QStringLiteral("Licenses"), this), 1);
    layout->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    auto* icon = new QLabel(body);
    const QPixmap image(QStringLiteral(":/assets/icon/orv-cam-qx-icon-master-1024.png"));
    if (!image.isNull())
        icon->setPixmap(image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    column->addWidget(centred(QString::fromLatin1(applicationName), body, 1.4));
    column->addWidget(centred(QString::fromLatin1(applicationVersion), body));
    column->addWidget(centred(QString::fromUtf8(legalNotice), body, 0.85));
    auto* text = new QLabel(notices(), body);
    text->setObjectName(QStringLiteral("licenceNotices"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
}

} // namespace orv
