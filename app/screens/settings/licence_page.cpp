#include "licence_page.h"

#include "licence_text_page.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/plain_label.h"

#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orv {

namespace {

// The maker's line of the deployment.
const char* const legalNotice = "© ORV-Cam-QX Live project";

QLabel* centred(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* label = new PlainLabel(text, parent);
    label->setAccessibleName(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString LibraryLicence::text() const {
    return resourceText(resource);
}

QList<LibraryLicence> LicencePage::libraries() {
    QList<LibraryLicence> out;
    // One line per library: "id|name|package|patterns", the patterns separated by commas.
    const QStringList lines = resourceText(QStringLiteral(":/licences/index.txt"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() != 4)
            continue;
        out.append({fields[1], fields[2], fields[3].split(QLatin1Char(','), Qt::SkipEmptyParts),
                    QStringLiteral(":/licences/%1.txt").arg(fields[0])});
    }
    return out;
}

LicencePage::LicencePage(QWidget* parent) : QWidget(parent), libraries_(libraries()) {
    setObjectName(QStringLiteral("licencePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPageBar(this, QStringLiteral("Licenses")));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 16, 24, 24);
    auto* icon = new PlainLabel(this);
    const QPixmap image(QStringLiteral(":/assets/icon/orv-cam-qx-icon-master-1024.png"));
    if (!image.isNull())
        icon->setPixmap(image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    column->addWidget(centred(QString::fromLatin1(applicationName), this, 1.4));
    column->addWidget(centred(QString::fromLatin1(applicationVersion), this));
    column->addWidget(centred(QString::fromUtf8(legalNotice), this, 0.85));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("licenceList"));
    list_->setAccessibleName(QStringLiteral("Licenses"));
    list_->setFrameShape(QFrame::NoFrame);
    for (const LibraryLicence& library : libraries_)
        list_->addItem(library.name);
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { open(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { open(list_->row(item)); });
    column->addWidget(list_, 1);
    layout->addLayout(column, 1);
}

void LicencePage::open(int row) {
    Navigator* navigator = Navigator::of(this);
    // A click may also activate the row: the text page is opened once.
    if (row < 0 || row >= libraries_.size() || !navigator || navigator->top() != this)
        return;
    const LibraryLicence& library = libraries_[row];
    navigator->push(new LicenceTextPage(library.name, library.text()));
}

} // namespace orv
