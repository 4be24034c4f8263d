#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace orv {

// Keeps the mouse wheel and the touchpad from changing a setting while the user scrolls a page: a
// drop-down, a spin box, a slider or a tab bar inside a scrolling area never takes the wheel,
// focused or not; the wheel passes on to the page. A control chosen with the mouse keeps the
// focus and the pointer usually rests on it, so the next turn meant for the page would choose
// its neighbouring value. The keyboard still chooses. Such controls also stop taking the focus
// from the wheel itself.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Watches every control inside `root`, for as long as `root` lives.
    explicit WheelGuard(QWidget* root);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether `widget` is one of the controls that would change its value under the wheel.
    static bool takesWheel(const QWidget* widget);

private:
    QPointer<QWidget> root_;
};

} // namespace orv
