/*
 * Builds the pieces the settings cards are made of: the rounded card itself, its save button,
 * note, error and badge labels, a label–value row, and the text for a time of day. Cards and
 * badges read their theme colours when they paint, and error labels recolour on a palette or
 * parent change, so a theme switch shows without rebuilding them. The first card constructed also
 * registers an accessibility factory that presents every card as a group named by its title.
 */
#include "settings_widgets.h"

#include "ui/app_theme.h"
#include "ui/busy_controls.h"
#include "ui/elided_label.h"
#include "ui/plain_label.h"
#include "ui/theme/app_style.h"
#include "ui/theme/theme_follower.h"
#include "ui/wrapped_text.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QTime>
#include <QVBoxLayout>

namespace orv {

namespace {

// A card is a group named by its title, so that its controls are heard with it: four cards have
// a "保存" of their own.
QAccessibleInterface* cardInterface(const QString& key, QObject* object) {
    // Qt asks installed factories with each class name up an object's meta-object chain, so
    // subclasses such as the banners match this key too. Any other class gets nullptr and falls
    // back to Qt's own interfaces.
    if (key == QLatin1String(SettingsCard::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

void offerCardsToAssistiveTools() {
    // The static's initialiser runs only once, on the first card built, so the factory is never
    // installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(cardInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

SettingsCard::SettingsCard(const QString& title, QWidget* parent)
    : QFrame(parent), content_(new QVBoxLayout) {
    offerCardsToAssistiveTools();
    setObjectName(QStringLiteral("settingsCard"));
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // The banners pass an empty title, so they get no heading, only the content layout.
    if (!title.isEmpty()) {
        auto* heading = new PlainLabel(title, this);
        heading->setAccessibleName(title);
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.2);
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    // content_ was created without a parent; adding it here hands it to the card's layout.
    content_->setSpacing(8);
    layout->addLayout(content_);
}

QColor SettingsCard::background() const {
    return AppTheme::roles(this).surfaceContainerLow;
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(bordered() ? QPen(AppTheme::roles(this).outlineVariant, 1) : Qt::NoPen);
    painter.setBrush(background());
    // The rectangle is inset by half a pixel so the one-pixel border falls on whole pixels inside
    // the widget instead of being half clipped at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

SaveButton::SaveButton(QWidget* parent, QString label)
    : QPushButton(label, parent), spinner_(new QProgressBar(this)), label_(std::move(label)) {
    // The accessible name is set once from the label, so assistive tools keep hearing it while
    // setBusy clears the visible text.
    setAccessibleName(text());
    reportBusyToAssistiveTools(this);
    // A card's main action.
    setButtonLook(this, ButtonLook::filled);
    setMinimumHeight(AppStyle::controlHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A range of 0 to 0 makes the bar indeterminate: it moves without showing a value.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 6);
    spinner_->setAccessibleName(QStringLiteral("保存中"));
    spinner_->hide();
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
}

void SaveButton::setBusy(bool busy) {
    busy_ = busy;
    setControlBusy(this, busy);
    // The label is kept in label_, so clearing the text while busy can be undone.
    setText(busy ? QString() : label_);
    spinner_->setVisible(busy);
}

namespace {

class ErrorLabel : public WrappedText {
public:
    ErrorLabel(const QString& text, QWidget* parent) : WrappedText(text, parent) { recolour(); }

protected:
    void changeEvent(QEvent* event) override {
        WrappedText::changeEvent(event);
        // errorColor is read from the widget where it stands, so the colour is taken again after a
        // reparent as well as on a palette change.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            recolour();
    }

private:
    // Setting the colour is itself a palette change: only a new colour is set.
    void recolour() {
        const QColor colour = errorColor(this);
        if (palette().color(QPalette::WindowText) == colour)
            return;
        QPalette next = palette();
        next.setColor(QPalette::WindowText, colour);
        setPalette(next);
    }
};

class Badge : public PlainLabel {
public:
    Badge(const QString& text, QWidget* parent) : PlainLabel(text, parent) {
        setContentsMargins(6, 1, 6, 1);
        colourText(this, &ColorScheme::onError);
    }

protected:
    // The pill's colour is read when it is painted, so that a change of theme shows at once.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(errorColor(this));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // The pill's painter has gone out of scope by this point, so QLabel can open its own
        // painter and draw the text on top.
        QLabel::paintEvent(event);
    }
};

} // namespace

QLabel* noteLabel(const QString& text, QWidget* parent, QPalette::ColorRole role) {
    auto* label = new WrappedText(text, parent);
    label->setForegroundRole(role);
    return label;
}

QLabel* errorLabel(const QString& text, QWidget* parent) {
    return new ErrorLabel(text, parent);
}

QLabel* badgeLabel(const QString& text, QWidget* parent) {
    auto* badge = new Badge(text, parent);
    badge->setAccessibleName(text);
    return badge;
}

QColor errorColor(const QWidget* widget) {
    return AppTheme::roles(widget).error;
}

QString timeText(const std::optional<TimeOfDay>& time, const QLocale& locale) {
    if (!time)
        return QStringLiteral("未設定");
    // Only the hour and minute reach QTime, so seconds never show; for example, 21:05 in en_US
    // reads "9:05 PM".
    return locale.toString(QTime(time->hour, time->minute), QLocale::ShortFormat);
}

} // namespace orv

namespace orv {

InfoRow::InfoRow(const QString& label, QWidget* parent, Fit fit) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    auto* name = new PlainLabel(label, this);
    name->setAccessibleName(label);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The name is aligned to the top so it lines up with the first line of a wrapped value.
    row->addWidget(name, 0, Qt::AlignTop);
    if (fit == Fit::elide) {
        value_ = new ElidedLabel(this);
    } else {
        value_ = new PlainLabel(this);
        value_->setWordWrap(true);
    }
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value_, 1);
}

void InfoRow::setValue(const QString& value) {
    // full_ is kept because an elided label's visible text may be cut, and value() must return the
    // value whole.
    full_ = value;
    // The elided label is given the full text and shortens it itself, so the plain path below is
    // skipped.
    if (auto* elided = qobject_cast<ElidedLabel*>(value_)) {
        elided->setFullText(value);
        return;
    }
    value_->setText(value);
    value_->setAccessibleName(value);
}

QString InfoRow::value() const {
    return full_;
}

} // namespace orv
