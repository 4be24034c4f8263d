#include "dialog_host.h"

#include "ui/app_theme.h"
#include "ui/theme/app_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace orv {

OverlayDialog::OverlayDialog(QWidget* frame, QWidget* card, Options options)
    : QWidget(frame), card_(card), options_(options) {
    card_->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    frame->installEventFilter(this);
    place();
}

void OverlayDialog::done(int result) {
    if (closed_)
        return;
    closed_ = true;
    hide();
    emit finished(result);
    deleteLater();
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
    : QFrame(parent), content_(new QVBoxLayout), buttons_(new QHBoxLayout) {
    setObjectName(QStringLiteral("dialogCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        heading->setFont(font);
        heading->setAccessibleName(title);
        layout->addWidget(heading);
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
    auto* dialog = new OverlayDialog(frame_, card, options);
    dialogs_.append(dialog);
    connect(dialog, &OverlayDialog::finished, this, [this, dialog] { forget(dialog); });
    pages_->setEnabled(false);
    for (const QPointer<OverlayDialog>& other : dialogs_)
        if (other && other != dialog)
            other->setEnabled(false);
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    emit dialogsChanged();
    return dialog;
}

bool DialogHost::closeTop(int result) {
    OverlayDialog* dialog = top();
    if (dialog == nullptr)
        return false;
    dialog->done(result);
    return true;
}

QList<OverlayDialog*> DialogHost::dialogs() const {
    QList<OverlayDialog*> out;
    for (const QPointer<OverlayDialog>& dialog : dialogs_)
        if (dialog)
            out.append(dialog.data());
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
    dialogs_.removeAll(dialog);
    OverlayDialog* next = top();
    if (next != nullptr) {
        next->setEnabled(true);
        next->setFocus();
    } else {
        pages_->setEnabled(true);
    }
    emit dialogsChanged();
}

} // namespace orv
