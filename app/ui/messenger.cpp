#include "messenger.h"

#include <QEvent>
#include <QHBoxLayout>

namespace orv {

Messenger::Messenger(Clock& clock, QWidget* frame)
    : QWidget(frame), label_(new QLabel(this)), timer_(clock.createTimer(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#snackBar { background: #323232; border-radius: 4px; }"
                                 "#snackBar QLabel { color: white; padding: 12px 16px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    label_->setWordWrap(true);
    connect(timer_.get(), &ClockTimer::timeout, this, &Messenger::hideCurrentSnackBar);
    frame->installEventFilter(this);
    hide();
}

void Messenger::showSnackBar(const QString& text, Duration duration) {
    label_->setText(text);
    label_->setAccessibleName(text);
    place();
    show();
    raise();
    timer_->start(duration);
}

void Messenger::hideCurrentSnackBar() {
    timer_->stop();
    label_->clear();
    hide();
}

QString Messenger::currentText() const {
    return isVisibleTo(parentWidget()) ? label_->text() : QString();
}

Messenger* Messenger::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* messenger = w->findChild<Messenger*>(QString(), Qt::FindDirectChildrenOnly))
            return messenger;
    return nullptr;
}

bool Messenger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void Messenger::place() {
    const QWidget* frame = parentWidget();
    const int width = std::min(frame->width() - 32, 600);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((frame->width() - width) / 2, frame->height() - height - 16, width, height);
}

} // namespace orv
