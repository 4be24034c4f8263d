/*
 * A snack bar that sits at the bottom of its parent frame and shows one message at a time.
 * showSnackBar fills the label and a row of buttons, then either starts the timer that hides the
 * bar or, when actions are given, leaves it up until a button is pressed. The bar filters the
 * frame's events to re-centre itself on each resize. of() finds the bar for any widget, and
 * currentText and currentActions report only while it is visible.
 */
#include "messenger.h"

#include "core/guarded.h"
#include "plain_label.h"
#include "ui/app_theme.h"
#include "ui/theme/theme_follower.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace orv {

Messenger::Messenger(Clock& clock, QWidget* frame)
    : QWidget(frame), label_(new PlainLabel(this)), timer_(clock.createTimer(this)) {
    setObjectName(QStringLiteral("snackBar"));
    // The bar is the inverse of the page, so that it stands out in either theme. No style sheet:
    // the widgets one styles keep the palette of the theme they were first styled in.
    followTheme(this, [this](const ColorScheme& roles) {
        QPalette next = palette();
        // Skips setPalette when the colour already matches, so a repeated theme call changes
        // nothing.
        if (next.color(QPalette::WindowText) == roles.inverseOnSurface)
            return;
        next.setColor(QPalette::WindowText, roles.inverseOnSurface);
        setPalette(next);
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_, 1);
    actions_ = new QHBoxLayout;
    actions_->setContentsMargins(0, 0, 8, 0);
    layout->addLayout(actions_);
    label_->setWordWrap(true);
    label_->setContentsMargins(16, 12, 16, 12);
    connect(timer_.get(), &ClockTimer::timeout, this, &Messenger::hideCurrentSnackBar);
    frame->installEventFilter(this);
    // Stays hidden until the first showSnackBar.
    hide();
}

void Messenger::showSnackBar(const QString& text, Duration duration,
                             QList<SnackBarAction> actions) {
    // A new bar replaces the previous one's buttons instead of adding to them.
    clearActions();
    label_->setText(text);
    label_->setAccessibleName(text);
    const bool stays = !actions.isEmpty();
    // The close button has no handler. For example, one action "Retry" gives two buttons, Retry
    // and the close button.
    if (stays)
        actions.append({QStringLiteral("閉じる"), {}});
    for (SnackBarAction& action : actions) {
        auto* button = new QPushButton(action.label, this);
        button->setFlat(true);
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        button->setAccessibleName(action.label);
        button->setCursor(Qt::PointingHandCursor);
        // An action reads in the inverse primary colour; the button's own text colour, which
        // the style honours on a text button.
        followTheme(button, [button](const ColorScheme& roles) {
            QPalette next = button->palette();
            if (next.color(QPalette::ButtonText) == roles.inversePrimary)
                return;
            next.setColor(QPalette::ButtonText, roles.inversePrimary);
            button->setPalette(next);
        });
        connect(button, &QPushButton::clicked, this, [this, run = std::move(action.onPressed)] {
            // The bar goes first: the action may show the next one.
            const auto keep = run;
            hideCurrentSnackBar();
            // The close button's empty handler does nothing beyond the hiding above.
            if (keep)
                guarded(lcUi(), QStringLiteral("[Messenger] snack bar action"), keep);
        });
        actions_->addWidget(button);
    }
    place();
    show();
    raise();
    // A bar with actions stays until one is pressed; otherwise the timeout hides it after
    // `duration`.
    if (stays)
        timer_->stop();
    else
        timer_->start(duration);
}

void Messenger::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The background is drawn by hand because there is no style sheet: a rounded rectangle in the
    // inverse surface colour.
    painter.setBrush(AppTheme::roles(this).inverseSurface);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void Messenger::hideCurrentSnackBar() {
    timer_->stop();
    label_->clear();
    clearActions();
    hide();
}

QStringList Messenger::currentActions() const {
    QStringList labels;
    // Visibility is judged relative to the frame, not the screen.
    if (!isVisibleTo(parentWidget()))
        return labels;
    for (int i = 0; i < actions_->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(actions_->itemAt(i)->widget()))
            labels << button->text();
    return labels;
}

void Messenger::clearActions() {
    // Deletion is deferred because this runs from the clicked handler of one of these very
    // buttons, via hideCurrentSnackBar.
    while (QLayoutItem* item = actions_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once so the button vanishes before its deferred deletion.
            widget->hide();
            widget->deleteLater();
        }
        // Deleting the layout item leaves its widget alone, so the widget needs the deleteLater
        // above.
        delete item;
    }
}

QString Messenger::currentText() const {
    return isVisibleTo(parentWidget()) ? label_->text() : QString();
}

Messenger* Messenger::of(const QWidget* widget) {
    // Walks up from the widget and checks only the direct children of each ancestor, so the
    // nearest frame's bar wins; returns null when none has one.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* messenger = w->findChild<Messenger*>(QString(), Qt::FindDirectChildrenOnly))
            return messenger;
    return nullptr;
}

bool Messenger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is passed on, never consumed.
    return QWidget::eventFilter(watched, event);
}

void Messenger::place() {
    const QWidget* frame = parentWidget();
    // The width is the frame width minus a 16 px margin on each side, capped at 600. A 400 px
    // frame gives 368; a 1000 px frame gives 600.
    const int width = std::min(frame->width() - 32, 600);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // Centred, 16 px above the bottom. With a 400×800 frame and a 48 px height, the bar lands at x
    // 16, y 736.
    setGeometry((frame->width() - width) / 2, frame->height() - height - 16, width, height);
}

} // namespace orv
