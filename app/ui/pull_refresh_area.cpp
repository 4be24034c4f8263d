#include "pull_refresh_area.h"

#include "spinning_indicator.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace orv {

PullRefreshArea::PullRefreshArea(QWidget* parent)
    : QScrollArea(parent), indicator_(new SpinningIndicator(28, QColor(), this)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    indicator_->setObjectName(QStringLiteral("refreshIndicator"));
    indicator_->hide();
}

void PullRefreshArea::setPullEnabled(bool enabled) {
    enabled_ = enabled;
    setVerticalScrollBarPolicy(enabled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void PullRefreshArea::setRefreshing(bool refreshing) {
    refreshing_ = refreshing;
    indicator_->setVisible(refreshing);
    if (refreshing)
        indicator_->raise();
}

void PullRefreshArea::pull() {
    if (!enabled_ || refreshing_)
        return;
    emit refreshRequested();
}

bool PullRefreshArea::atTop() const {
    return verticalScrollBar()->value() == verticalScrollBar()->minimum();
}

void PullRefreshArea::wheelEvent(QWheelEvent* event) {
    if (!enabled_) {
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta > 0 && atTop()) {
        wheelPull_ += delta;
        if (wheelPull_ >= wheelDistance) {
            wheelPull_ = 0;
            pull();
        }
        event->accept();
        return;
    }
    wheelPull_ = 0;
    QScrollArea::wheelEvent(event);
}

void PullRefreshArea::mousePressEvent(QMouseEvent* event) {
    if (enabled_ && event->button() == Qt::LeftButton && atTop())
        dragFrom_ = qRound(event->position().y());
    QScrollArea::mousePressEvent(event);
}

void PullRefreshArea::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && qRound(event->position().y()) - *dragFrom_ >= dragDistance) {
        dragFrom_.reset();
        pull();
    }
    QScrollArea::mouseMoveEvent(event);
}

void PullRefreshArea::mouseReleaseEvent(QMouseEvent* event) {
    dragFrom_.reset();
    QScrollArea::mouseReleaseEvent(event);
}

void PullRefreshArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    indicator_->move((width() - indicator_->width()) / 2, 12);
}

} // namespace orv
