/*
 * A scroll area whose content can be pulled down from its top to ask for a refresh. A left press
 * while scrolled to the top records where the drag began; each move turns the distance into a
 * fraction of pullDistance that PullIndicator draws as a growing arc. Reaching the full distance
 * ends the drag and emits refreshRequested unless pulling is off or a refresh is running.
 * setRefreshing switches the indicator to its turning arc until it is cleared.
 */
#include "pull_refresh_area.h"

#include "ui/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

namespace orv {

// The round indicator at the list's top: an arc that grows as far as a pull has come, then a
// turning arc while the refresh runs. It turns on the area's clock.
class PullIndicator final : public QWidget {
public:
    PullIndicator(Clock& clock, QWidget* parent) : QWidget(parent), turn_(clock.createTimer(this)) {
        setObjectName(QStringLiteral("refreshIndicator"));
        setAccessibleName(QStringLiteral("更新"));
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(turn_.get(), &ClockTimer::timeout, this, [this] {
            // Each 50 ms tick moves 30 degrees, so a full turn takes 12 ticks, 600 ms.
            angle_ = (angle_ + 30) % 360;
            update();
        });
        hide();
    }

    qreal progress() const { return progress_; }

    void showPull(qreal progress) {
        progress_ = std::clamp(progress, 0.0, 1.0);
        follow();
    }

    void setTurning(bool turning) {
        turning_ = turning;
        follow();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme roles = AppTheme::roles(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(roles.outlineVariant, 1));
        painter.setBrush(roles.surfaceContainerHigh);
        painter.drawEllipse(disc);
        QColor arc = roles.primary;
        // Short of the distance the arc stays faint: the pull has not yet been taken.
        if (!turning_)
            arc.setAlphaF(0.4f + 0.6f * float(progress_));
        painter.setPen(QPen(arc, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = disc.adjusted(8, 8, -8, -8);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. While
        // turning, a 270-degree arc starts at -angle_ and so moves clockwise; while pulling, the
        // arc starts at twelve o'clock and runs clockwise, 160 degrees at half progress and 320 at
        // full.
        if (turning_)
            painter.drawArc(ring, -angle_ * 16, 270 * 16);
        else
            painter.drawArc(ring, 90 * 16, -qRound(progress_ * 320 * 16));
    }

private:
    void follow() {
        // The timer starts only if it is not already running, so repeated calls do not restart the
        // turn.
        if (turning_ && !turn_->isActive())
            turn_->start(Duration(50), true);
        else if (!turning_)
            turn_->stop();
        // Raised whenever shown so it stays above the scrolled content.
        const bool shown = turning_ || progress_ > 0;
        setVisible(shown);
        if (shown)
            raise();
        update();
    }

    std::unique_ptr<ClockTimer> turn_;
    qreal progress_ = 0;
    bool turning_ = false;
    int angle_ = 0;
};

PullRefreshArea::PullRefreshArea(Clock& clock, QWidget* parent)
    : QScrollArea(parent), indicator_(new PullIndicator(clock, this)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PullRefreshArea::setPullEnabled(bool enabled) {
    enabled_ = enabled;
    // Turned off, the area shows no scroll bar and any pull on screen is cleared.
    setVerticalScrollBarPolicy(enabled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!enabled)
        pullTo(0);
}

void PullRefreshArea::setRefreshing(bool refreshing) {
    refreshing_ = refreshing;
    indicator_->setTurning(refreshing);
}

void PullRefreshArea::pull() {
    if (!enabled_ || refreshing_)
        return;
    emit refreshRequested();
}

qreal PullRefreshArea::pullProgress() const {
    return indicator_->progress();
}

bool PullRefreshArea::atTop() const {
    return verticalScrollBar()->value() == verticalScrollBar()->minimum();
}

void PullRefreshArea::pullTo(qreal distance) {
    // A drag upward counts as no pull.
    const qreal pulled = std::max(distance, 0.0);
    // Reaching the distance ends the drag at once, so one drag asks for at most one refresh; a new
    // press is needed for another.
    if (pulled >= pullDistance) {
        dragFrom_.reset();
        indicator_->showPull(0);
        pull();
        return;
    }
    // While a refresh runs the pull reads as zero and leaves the turning arc alone; half of
    // pullDistance shows progress 0.5.
    indicator_->showPull(refreshing_ ? 0 : pulled / pullDistance);
}

void PullRefreshArea::wheelEvent(QWheelEvent* event) {
    // Off, the list stays where it is: the wheel goes on to what holds it.
    if (!enabled_) {
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void PullRefreshArea::mousePressEvent(QMouseEvent* event) {
    if (enabled_ && event->button() == Qt::LeftButton && atTop())
        dragFrom_ = qRound(event->position().y());
    QScrollArea::mousePressEvent(event);
}

void PullRefreshArea::mouseMoveEvent(QMouseEvent* event) {
    // Moves during a refresh leave the indicator as it is.
    if (dragFrom_ && !refreshing_)
        pullTo(qRound(event->position().y()) - *dragFrom_);
    QScrollArea::mouseMoveEvent(event);
}

void PullRefreshArea::mouseReleaseEvent(QMouseEvent* event) {
    if (dragFrom_) {
        dragFrom_.reset();
        // Letting go short of the distance clears the arc without a refresh.
        pullTo(0);
    }
    QScrollArea::mouseReleaseEvent(event);
}

void PullRefreshArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Kept centred across the width, 12 pixels below the top, on every resize.
    indicator_->move((width() - indicator_->width()) / 2, 12);
}

} // namespace orv
