#pragma once

#include <QFrame>

class QAbstractButton;
class QKeyEvent;
class QPainter;

namespace orv {

// The program's own pressable controls are chosen alike by the mouse, the keyboard (Space,
// Enter, Return) and an assistive tool's press (and, for a checkable one, toggle) action.

// Enter or Return, not held down: the keys that press a focused control besides Space.
bool pressesOnEnter(const QKeyEvent* event);

// Gives the segments and the pressable frames their accessible interface: press and toggle
// choose them as a click does, and their checked state is the one shown. Installed once, before
// the first such control is asked for its interface.
void offerPressToAssistiveTools();

// A panel that acts as one button (a tile, a list entry): a click inside it, Space, Enter or an
// assistive tool's press report `tapped`.
class PressableFrame : public QFrame {
    Q_OBJECT
public:
    explicit PressableFrame(QWidget* parent = nullptr);

    // What every way of choosing the frame ends in.
    void press();

signals:
    void tapped();

protected:
    // The frame, then the style's focus ring while the keyboard has put the focus here.
    void paintEvent(QPaintEvent* event) override;
    void paintFocus(QPainter& painter);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orv
