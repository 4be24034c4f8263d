/*
 * Covers the pages' holder with a child that ignores the mouse and paints a snapshot of the page
 * that left, fading it out on a Clock timer. Each step computes opacity from the monotonic time
 * since the start rather than counting ticks, so late timeouts do not stretch the fade. An event
 * filter on the holder keeps the overlay its size, and at the end the overlay hides and deletes
 * itself.
 */
#include "page_fade.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orv {

PageFade* PageFade::start(Clock& clock, QWidget* over, const QPixmap& leaving) {
    return new PageFade(clock, over, leaving);
}

PageFade::PageFade(Clock& clock, QWidget* over, const QPixmap& leaving)
    : QWidget(over), clock_(clock), leaving_(leaving), timer_(clock.createTimer(this)),
      startedAt_(clock.monotonicNow()) {
    setObjectName(QStringLiteral("pageFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(over->rect());
    over->installEventFilter(this);
    connect(timer_.get(), &ClockTimer::timeout, this, &PageFade::step);
    show();
    raise();
    timer_->start(frameInterval);
}

void PageFade::step() {
    const auto elapsed =
        std::chrono::duration_cast<Duration>(clock_.monotonicNow() - startedAt_).count();
    // t is capped at 1 so a late tick ends at opacity 0; at 150 ms of 300, t is 0.5 and opacity
    // 0.25.
    const double t = std::min(1.0, static_cast<double>(elapsed) / duration.count());
    // Eased out: the old page leaves quickly and the new one settles.
    opacity_ = std::pow(1.0 - t, 2);
    update();
    if (t >= 1.0) {
        hide();
        deleteLater();
        return;
    }
    // The next tick waits a frame or what remains, whichever is less: at 290 ms elapsed, min(16,
    // 10) gives 10 ms, so the last step lands on the duration.
    timer_->start(std::min(frameInterval, Duration(duration.count() - elapsed)));
}

void PageFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, leaving_);
}

bool PageFade::eventFilter(QObject* watched, QEvent* event) {
    // Only a resize of the holder moves the overlay; the event is not consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace orv
