#pragma once

#include "fake_clock.h"

#include <QApplication>
#include <QList>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace orv::test {

// One event of a stroke of the wheel or the touchpad: the angle (120 a notch of a mouse wheel),
// the pixels a touchpad sends besides (none for a mouse wheel, and none from a Windows precision
// touchpad, which sends angle units only), the phase of the gesture, then a pause of the hand on
// the fake clock.
struct WheelStep {
    int angle = 0;
    int pixels = 0;
    Qt::ScrollPhase phase = Qt::NoScrollPhase;
    Duration restAfter{0};
};
using WheelStroke = QList<WheelStep>;

inline WheelStroke notches(int count, int angle = 120, Duration restAfter = Duration(0)) {
    return WheelStroke(count, WheelStep{.angle = angle, .restAfter = restAfter});
}

// A touchpad's swipe: pixels with its angle, between the begin and the end of the gesture, and
// then the inertia the system adds as momentum.
inline WheelStroke touchpadSwipe(int steps, int pixels, int momentumSteps) {
    WheelStroke stroke{{.phase = Qt::ScrollBegin}};
    stroke += WheelStroke(
        steps, WheelStep{.angle = pixels * 2, .pixels = pixels, .phase = Qt::ScrollUpdate});
    stroke +=
        WheelStroke(momentumSteps,
                    WheelStep{.angle = pixels * 2, .pixels = pixels, .phase = Qt::ScrollMomentum});
    stroke.append(WheelStep{.phase = Qt::ScrollEnd});
    return stroke;
}

// Angle units alone in small steps, with or without the momentum phase: a precision touchpad
// whose inertia arrives as more of the same events.
inline WheelStroke angleOnly(int steps, int angle, Qt::ScrollPhase phase) {
    return WheelStroke(steps, WheelStep{.angle = angle, .phase = phase});
}

// The upward strokes a hand makes at the top of a list, one column "stroke": every count of
// notches from 1 to 30 in one go, several with half a second's or two seconds' pause after each
// notch or half way, a fine wheel, touchpad swipes with their momentum, angle-only deltas with
// and without phase, and strokes that scroll down first and then up to the top and on.
inline void addUpwardStrokes() {
    QTest::addColumn<WheelStroke>("stroke");
    for (int count = 1; count <= 30; ++count)
        QTest::addRow("%d notches in one go", count) << notches(count);
    for (int count : {2, 7, 12, 30}) {
        QTest::addRow("%d notches, half a second after each", count)
            << notches(count, 120, Duration(500));
        QTest::addRow("%d notches, a pause half way", count)
            << notches(count / 2) + notches(1, 120, Duration(500)) + notches(count - count / 2);
    }
    QTest::newRow("7 notches, two seconds after each") << notches(7, 120, Duration(2000));
    QTest::newRow("a fine wheel: 30 notches in eighths") << notches(240, 15);
    QTest::newRow("touchpad pixels, a short swipe") << touchpadSwipe(12, 10, 0);
    QTest::newRow("touchpad pixels, a fling and its momentum") << touchpadSwipe(20, 20, 60);
    QTest::newRow("angle only, momentum phase") << angleOnly(200, 8, Qt::ScrollMomentum);
    QTest::newRow("angle only, no phase") << angleOnly(300, 8, Qt::NoScrollPhase);
    QTest::newRow("angle only, no phase, pausing")
        << WheelStroke(60, WheelStep{.angle = 24, .restAfter = Duration(500)});
    QTest::newRow("5 notches down, then 25 up past the top") << notches(5, -120) + notches(25);
    QTest::newRow("a touchpad swipe down, then up past the top")
        << touchpadSwipe(10, -20, 10) + touchpadSwipe(20, 40, 20);
}

// One event of a stroke at `at` (in `window`'s coordinates), delivered as the toolkit delivers
// the system's wheel: to the widget under the pointer, then to each parent in turn until one
// accepts it.
inline void sendWheelStep(QWidget* window, QPoint at, const WheelStep& step) {
    QWidget* under = window->childAt(at);
    if (under == nullptr)
        under = window;
    QPointF local = under->mapFrom(window, QPointF(at));
    for (QWidget* w = under; w != nullptr; w = w->parentWidget()) {
        QWheelEvent event(local, w->mapToGlobal(local), QPoint(0, step.pixels),
                          QPoint(0, step.angle), Qt::NoButton, Qt::NoModifier, step.phase, false);
        if (QApplication::sendEvent(w, &event) && event.isAccepted())
            return;
        if (w->isWindow())
            return;
        local = w->mapToParent(local);
    }
}

// A whole stroke over the same place, each pause on the fake clock.
inline void sendWheelStroke(QWidget* window, QPoint at, const WheelStroke& stroke,
                            FakeClock& clock) {
    for (const WheelStep& step : stroke) {
        sendWheelStep(window, at, step);
        if (step.restAfter.count() > 0)
            clock.advance(step.restAfter);
    }
}

} // namespace orv::test

Q_DECLARE_METATYPE(orv::test::WheelStroke)
