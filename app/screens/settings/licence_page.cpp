/*
 * Builds the licences page: an application header (icon, name, version, legal line) over a list of
 * the bundled libraries, each row opening its full text on a new navigator page. The library list
 * is read from a resource index in the constructor. List rows map one-to-one onto libraries_ by
 * row number, which open relies on. A private delegate draws each row's hover layer, keyboard
 * ring, elided name, chevron and separator in theme colours taken at paint time. A licence text is
 * read from resources only when its row is opened.
 */
#include "licence_page.h"

#include "licence_text_page.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"
#include "ui/wrapped_text.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orv {

namespace {

// The maker's line of the deployment.
const char* const legalNotice = "© ORV-Cam-QX Live project";

// Returns a centred, wrapping label whose font is the inherited size times scale, e.g. 1.4 for the
// application name and 0.85 for the legal line.
QLabel* centred(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* label = new WrappedText(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

// Each library a row that opens its text, as the rows of the settings cards: room around the
// name, a hairline between rows, a chevron at the right end, a layer under the pointer and a ring
// on the row the keyboard is on; all in the theme's roles at paint time.
class LicenceRow final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Width is the default text width plus 2×16 padding and 32 for the chevron. Height is 52, or
    // the font height plus 24 if that is larger: a 20-pixel font gives 52, a 30-pixel font 54.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize text = QStyledItemDelegate::sizeHint(option, index);
        return {text.width() + 2 * padding + chevronRoom,
                std::max(rowHeight, option.fontMetrics.height() + 24)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Colours are resolved from the option's palette on every paint, so a theme change shows
        // on the next repaint without a new delegate.
        const ColorScheme roles = AppTheme::roles(option.palette);
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel so the antialiased rounded edges stay inside the row rectangle.
        const QRectF box = QRectF(r).adjusted(1, 1, -1, -1);
        if (option.state & QStyle::State_MouseOver) {
            QColor layer = roles.onSurface;
            layer.setAlphaF(0.08f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(layer);
            painter->drawRoundedRect(box, 8, 8);
        }
        // The ring needs both focus and a keyboard focus change, so a row chosen with the mouse
        // shows no ring.
        if ((option.state & QStyle::State_HasFocus) &&
            (option.state & QStyle::State_KeyboardFocusChange)) {
            painter->setPen(QPen(roles.primary, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        }
        painter->setPen(roles.onSurface);
        painter->setFont(option.font);
        // The text gets 16 pixels on the left and 48 on the right, so the elided name never runs
        // under the chevron.
        const QRect text = r.adjusted(padding, 0, -(padding + chevronRoom), 0);
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        // The 20×20 chevron's right edge sits 16 pixels in from the row's right edge.
        paintSymbol(*painter, Symbol::chevron,
                    QRectF(r.right() - padding - 20, r.center().y() - 9.5, 20, 20),
                    roles.onSurfaceVariant, roles.surface);
        // Every row but the last gets a hairline along its bottom edge.
        if (index.row() + 1 < index.model()->rowCount())
            painter->fillRect(QRect(r.left() + padding, r.bottom(), r.width() - 2 * padding, 1),
                              roles.outlineVariant);
        painter->restore();
    }

private:
    static constexpr int padding = 16;
    static constexpr int chevronRoom = 32;
    static constexpr int rowHeight = 52;
};

// A missing or unreadable resource gives an empty string rather than an error, so the list or the
// text page simply comes out empty.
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

// A line "a|B|c|x,y" yields name B, package c, patterns x and y, and resource :/licences/a.txt.
// Lines without exactly four fields are skipped silently, and the index order is kept.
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

// libraries_ is filled in the initializer list, so the rows added below match it index for index.
LicencePage::LicencePage(QWidget* parent) : QWidget(parent), libraries_(libraries()) {
    setObjectName(QStringLiteral("licencePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPageBar(this, QStringLiteral("Licenses")));

    // One column as wide as the settings page's, centred on a wide window.
    auto* body = new QWidget(this);
    body->setMaximumWidth(pageColumnMaxWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    // If the icon is missing from the resources, the label is left blank instead of failing.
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
    list_->setItemDelegate(new LicenceRow(list_));
    // Mouse tracking together with WA_Hover on the viewport is what lets the delegate see
    // State_MouseOver.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The rows stand on the page itself, as the settings cards' rows do.
    list_->viewport()->setAutoFillBackground(false);
    for (const LibraryLicence& library : libraries_)
        list_->addItem(library.name);
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { open(list_->row(item)); });
    // itemActivated also lets Enter open the focused row.
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { open(list_->row(item)); });
    column->addSpacing(16);
    column->addWidget(list_, 1);
    // The 1:100:1 stretches centre the body, and its maximum width hands the remaining room on a
    // wide window to the side stretches.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(body, 100);
    centred->addStretch(1);
    layout->addLayout(centred, 1);
}

// The top-of-navigator check is what stops a second signal for the same click: by then the text
// page is on top. Out-of-range rows and a page with no navigator are ignored as well.
void LicencePage::open(int row) {
    Navigator* navigator = Navigator::of(this);
    // A click may also activate the row: the text page is opened once.
    if (row < 0 || row >= libraries_.size() || !navigator || navigator->top() != this)
        return;
    const LibraryLicence& library = libraries_[row];
    // The text is read from resources each time the page is opened, not cached.
    navigator->push(new LicenceTextPage(library.name, library.text()));
}

} // namespace orv
