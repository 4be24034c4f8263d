#include "dialog_host.h"

#include "plain_label.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/theme/app_style.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace orv {

namespace {

// An overlay is heard as the modal dialog it is, by its title and its text.
class DialogAccessible final : public QAccessibleWidget {
public:
    explicit DialogAccessible(OverlayDialog* dialog)
        : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override {
        const auto* dialog = static_cast<const OverlayDialog*>(widget());
        if (kind == QAccessible::Name)
            return dialog->accessibleTitle();
        if (kind == QAccessible::Description)
            return dialog->accessibleText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = true;
        return state;
    }
};

QAccessibleInterface* dialogInterface(const QString& key, QObject* object) {
    if (key == QLatin1String(OverlayDialog::staticMetaObject.className()))
        return new DialogAccessible(static_cast<OverlayDialog*>(object));
    return nullptr;
}

void offerDialogsToAssistiveTools() {
    static const bool installed = [] {
        QAccessible::installFactory(dialogInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

// The first control of the card in the Tab order.
QWidget* firstControl(QWidget* card) {
    for (QWidget* w = card->nextInFocusChain(); w != nullptr && w != card;
         w = w->nextInFocusChain())
        if (card->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(card))
            return w;
    return nullptr;
}

void announce(QWidget* dialog, QAccessible::Event kind) {
    QAccessibleEvent event(dialog, kind);
    QAccessible::updateAccessibility(&event);
}

} // namespace

OverlayDialog::OverlayDialog(QWidget* frame, QWidget* card, Options options)
    : QWidget(frame), card_(card), options_(options) {
    offerDialogsToAssistiveTools();
    card_->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    frame->installEventFilter(this);
    place();
}

void OverlayDialog::done(int result) {
    if (closed_)
        return;
    closed_ = true;
    announce(this, QAccessible::DialogEnd);
    hide();
    emit finished(result);
    deleteLater();
}

QString OverlayDialog::accessibleTitle() const {
    const auto* card = qobject_cast<const DialogCard*>(card_);
    return card != nullptr && !card->title().isEmpty() ? card->title() : accessibleText();
}

// A label that names a field is heard with its field; the heading is the title.
QString OverlayDialog::accessibleText() const {
    const auto* card = qobject_cast<const DialogCard*>(card_);
    QStringList texts;
    for (const QLabel* label : card_->findChildren<QLabel*>()) {
        if ((card != nullptr && label == card->heading()) || label->buddy() != nullptr ||
            !label->isVisibleTo(card_))
            continue;
        // A label's text may carry the joints that keep phrases together; its name is the text.
        const QString text =
            label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(u'\n');
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    if (!card_->geometry().contains(event->position().toPoint()) && options_.barrierDismissible)
        done(0);
    event->accept();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (options_.escapeDismissible)
            done(0);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor scrim = AppTheme::roles(this).scrim;
    scrim.setAlpha(0x8A);
    painter.fillRect(rect(), scrim);
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::place() {
    setGeometry(parentWidget()->rect());
    const QSize room = size() - QSize(32, 32);
    int cardWidth = card_->sizeHint().width();
    if (const auto* card = qobject_cast<const DialogCard*>(card_))
        cardWidth = std::max(cardWidth, card->preferredWidth());
    cardWidth = std::clamp(cardWidth, std::min(280, room.width()), std::max(room.width(), 0));
    // Wrapped text is as tall as the width chosen makes it, not as its size hint guessed.
    const int cardHeight = std::min(card_->hasHeightForWidth() ? card_->heightForWidth(cardWidth)
                                                               : card_->sizeHint().height(),
                                    room.height());
    card_->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth,
                       cardHeight);
}

DialogCard::DialogCard(const QString& title, QWidget* parent)
    : QFrame(parent), title_(title), content_(new QVBoxLayout), buttons_(new QHBoxLayout) {
    setObjectName(QStringLiteral("dialogCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    if (!title.isEmpty()) {
        auto* heading = new PlainLabel(title, this);
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        heading->setFont(font);
        heading->setAccessibleName(title);
        layout->addWidget(heading);
        heading_ = heading;
    }
    layout->addLayout(content_);
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
}

void DialogCard::paintEvent(QPaintEvent*) {
    // The card is lifted off the dimmed page by its own colour and, where the dark theme leaves the
    // two close, by its outline.
    const ColorScheme roles = AppTheme::roles(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(roles.outline, 1));
    painter.setBrush(roles.surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

QPushButton* DialogCard::addButton(const QString& text, bool primary) {
    auto* button = new QPushButton(text, this);
    button->setAccessibleName(text);
    button->setFlat(!primary);
    setButtonLook(button, primary ? ButtonLook::filled : ButtonLook::outlined);
    // A dialog's buttons act on a press only: Enter in a field never presses one of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    buttons_->addWidget(button);
    return button;
}

DialogHost::DialogHost(QWidget* frame, QWidget* pages)
    : QObject(frame), frame_(frame), pages_(pages) {
    setObjectName(QStringLiteral("dialogHost"));
}

OverlayDialog* DialogHost::show(QWidget* card, OverlayDialog::Options options) {
    // Taken before the pages are disabled: that moves the focus out of them.
    QWidget* focused = QApplication::focusWidget();
    auto* dialog = new OverlayDialog(frame_, card, options);
    dialogs_.append(
        {dialog, focused != nullptr && frame_->isAncestorOf(focused) ? focused : nullptr});
    connect(dialog, &OverlayDialog::finished, this, [this, dialog] { forget(dialog); });
    pages_->setEnabled(false);
    for (const Open& other : dialogs_)
        if (other.dialog && other.dialog != dialog)
            other.dialog->setEnabled(false);
    dialog->show();
    dialog->raise();
    announce(dialog, QAccessible::DialogStart);
    QWidget* first = firstControl(card);
    (first != nullptr ? first : dialog)->setFocus(Qt::OtherFocusReason);
    emit dialogsChanged();
    return dialog;
}

QList<OverlayDialog*> DialogHost::dialogs() const {
    QList<OverlayDialog*> out;
    for (const Open& open : dialogs_)
        if (open.dialog)
            out.append(open.dialog.data());
    return out;
}

OverlayDialog* DialogHost::top() const {
    const QList<OverlayDialog*> open = dialogs();
    return open.isEmpty() ? nullptr : open.last();
}

DialogHost* DialogHost::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = w->findChild<DialogHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    return nullptr;
}

void DialogHost::forget(OverlayDialog* dialog) {
    QPointer<QWidget> before;
    for (qsizetype i = dialogs_.size() - 1; i >= 0; --i)
        if (dialogs_[i].dialog == dialog || !dialogs_[i].dialog) {
            if (dialogs_[i].dialog == dialog)
                before = dialogs_[i].before;
            dialogs_.removeAt(i);
        }
    OverlayDialog* next = top();
    if (next != nullptr) {
        next->setEnabled(true);
        if (before && next->isAncestorOf(before))
            giveFocusBack(before);
        else
            next->setFocus();
    } else {
        pages_->setEnabled(true);
        giveFocusBack(before);
    }
    emit dialogsChanged();
}

// The widget that had the focus may have gone, been hidden or been disabled meanwhile (the page
// left, the button busy with what the dialog asked for): then the nearest of its parents that
// takes the focus has it, else the page on top.
void DialogHost::giveFocusBack(QWidget* before) {
    for (QWidget* w = before; w != nullptr && w != frame_; w = w->parentWidget())
        if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    if (auto* navigator = qobject_cast<Navigator*>(pages_); navigator && navigator->top())
        navigator->top()->setFocus(Qt::OtherFocusReason);
    else
        pages_->setFocus(Qt::OtherFocusReason);
}

} // namespace orv
