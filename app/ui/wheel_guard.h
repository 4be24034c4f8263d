#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace orv {

// Keeps the mouse wheel from changing a setting while the user scrolls a page: a drop-down, a
// spin box or a slider inside a scrolling area takes the wheel only once it has the focus;
// until then the wheel passes on to the page. Such controls also stop taking the focus from the
// wheel itself, or the first notch would focus them and the second change them.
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
