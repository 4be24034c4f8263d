/*
 * Provides the preview's small widgets, each painting itself: a round glyph button, the LIVE chip,
 * a spinner and a snapshot viewer. ControlButton and SnapshotView draw their symbols through
 * paintGlyph. The Spinner's animation drives its repaints and runs only between its show and hide
 * events. SnapshotView decodes bytes when they are given and keeps the decoded image and a display
 * state that its paint event switches on.
 */
#include "preview_controls.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVariantAnimation>

namespace orv {

ControlButton::ControlButton(Glyph glyph, const QString& tooltip, int iconSize,
                             std::function<void()> action, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), iconSize_(iconSize) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    // The disc is 16 pixels wider than the icon: a 24 icon gives a 40 by 40 button with 8 pixels
    // around the symbol.
    setFixedSize(iconSize + 16, iconSize + 16);
    setAttribute(Qt::WA_TranslucentBackground);
    // The action is moved into the click handler; an empty action makes a click do nothing.
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void ControlButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The disc darkens while held down, from alpha 138 to 180.
    painter.setBrush(QColor(0, 0, 0, isDown() ? 180 : 138));
    painter.drawEllipse(rect());
    const QRectF box((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0, iconSize_,
                     iconSize_);
    paintGlyph(painter, glyph_, box, Qt::white);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The disc at its lightest, over a white picture: a ring that stands out there stands
        // out over any picture.
        focus.backgroundColor = QColor(117, 117, 117);
        // The style draws the focus ring over the disc and symbol, which are already painted.
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

LiveIndicator::LiveIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("liveIndicator"));
    setAccessibleName(QStringLiteral("LIVE"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sized to its hint at once, since the chip is placed with move and not by a layout.
    resize(sizeHint());
}

QSize LiveIndicator::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    // The extra 30 pixels of width hold the dot and its margins: the text starts at 20 and keeps 8
    // clear on the right; the height adds 4 above and below.
    return QSize(QFontMetrics(bold).horizontalAdvance(QStringLiteral("LIVE")) + 30,
                 QFontMetrics(bold).height() + 8);
}

void LiveIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawRoundedRect(rect(), 6, 6);
    painter.setBrush(Qt::white);
    // Dot of radius 4 centred 11 in, so it spans 7 to 15, left of the text that starts at 20.
    painter.drawEllipse(QPointF(11, height() / 2.0), 4, 4);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(20, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("LIVE"));
}

Spinner::Spinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("loadingIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One turn of 0 to 360 per second, looping without end, with a repaint on each new value.
    turn_->setStartValue(0);
    turn_->setEndValue(360);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool Spinner::isTurning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

void Spinner::showEvent(QShowEvent* event) {
    turn_->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    turn_->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    const int side = 36;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // A 270-degree arc, 36 pixels across whatever the widget's size; its start angle is negated,
    // so it turns clockwise in Qt's counter-clockwise angles.
    painter.drawArc(box, -turn_->currentValue().toInt() * 16, 270 * 16);
}

SnapshotView::SnapshotView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("snapshotView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SnapshotView::setBytes(const std::optional<QByteArray>& bytes) {
    // An empty answer is no picture either.
    if (!bytes || bytes->isEmpty()) {
        bytes_.clear();
        picture_ = QImage();
        shows_ = Shows::placeholder;
        update();
        return;
    }
    // Bytes equal to those already decoded, or already found broken, are not decoded again; after
    // the placeholder they always are, since its bytes were cleared.
    if (shows_ != Shows::placeholder && *bytes == bytes_)
        return;
    bytes_ = *bytes;
    QImage decoded;
    // The image format is detected from the data; on failure the old picture is dropped and the
    // broken symbol shows instead.
    if (decoded.loadFromData(bytes_)) {
        picture_ = std::move(decoded);
        shows_ = Shows::picture;
    } else {
        picture_ = QImage();
        shows_ = Shows::broken;
    }
    update();
}

void SnapshotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor muted(255, 255, 255, 150);
    switch (shows_) {
    case Shows::picture: {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaled to fit and centred: a 640 by 480 picture in a 400 by 400 view becomes 400 by 300
        // at 0,50.
        QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                           fitted);
        painter.drawImage(target, picture_);
        break;
    }
    case Shows::broken:
        paintGlyph(painter, Glyph::brokenImage,
                   QRectF(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48), muted);
        break;
    case Shows::placeholder: {
        // The symbol sits 16 pixels above centre, leaving room for the text band that starts 14
        // below centre.
        paintGlyph(painter, Glyph::image, QRectF(width() / 2.0 - 24, height() / 2.0 - 40, 48, 48),
                   muted);
        painter.setPen(muted);
        painter.drawText(QRect(0, height() / 2 + 14, width(), 28), Qt::AlignCenter,
                         placeholderText);
        break;
    }
    }
}

} // namespace orv
