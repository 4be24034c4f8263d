#pragma once

#include "core/clock.h"

#include <QPixmap>
#include <QWidget>
#include <memory>

namespace orv {

// The page transition of a replaced page: the page that left is drawn over its successor and
// fades out, so that the new page comes up under it. The page stack has already changed when it
// starts; the fade takes no input and deletes itself at its end. Timed by the Clock.
class PageFade : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration duration{300};
    static constexpr Duration frameInterval{16};

    // Fades `leaving` (what the page showed last) out over `over`, which holds the pages.
    static PageFade* start(Clock& clock, QWidget* over, const QPixmap& leaving);

    qreal opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageFade(Clock& clock, QWidget* over, const QPixmap& leaving);
    void step();

    Clock& clock_;
    QPixmap leaving_;
    std::unique_ptr<ClockTimer> timer_;
    MonoTime startedAt_;
    qreal opacity_ = 1.0;
};

} // namespace orv
