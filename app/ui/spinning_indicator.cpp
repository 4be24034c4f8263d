/*
 * Shows a fixed-size spinner: a 270-degree arc that turns 30 degrees every 40 ms, so a full turn
 * takes 12 steps or 480 ms. The timer runs only between a show and a hide.
 */
#include "spinning_indicator.h"

#include <QPainter>

namespace orv {

SpinningIndicator::SpinningIndicator(int size, QColor color, QWidget* parent)
    : QWidget(parent), color_(color) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_.setInterval(40);
    connect(&turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void SpinningIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no colour given, the arc takes the palette's Highlight colour at each paint.
    const QColor color = color_.isValid() ? color_ : palette().color(QPalette::Highlight);
    painter.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.drawArc(area, -angle_ * 16, 270 * 16);
}

void SpinningIndicator::showEvent(QShowEvent* event) {
    turn_.start();
    QWidget::showEvent(event);
}

void SpinningIndicator::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

} // namespace orv
