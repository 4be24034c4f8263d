#include "wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

namespace orv {

namespace {

bool insideScrollingArea(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow();
         up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up) != nullptr)
            return true;
    return false;
}

} // namespace

WheelGuard::WheelGuard(QWidget* root) : QObject(root), root_(root) {
    qApp->installEventFilter(this);
}

bool WheelGuard::takesWheel(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget) != nullptr)
        return false;
    return qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QTabBar*>(widget) != nullptr;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!takesWheel(widget))
        return false;
    // A control may be polished before it is placed, so every one loses the wheel's focus.
    if (type == QEvent::Polish) {
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (root_ == nullptr || !root_->isAncestorOf(widget) || !insideScrollingArea(widget))
        return false;
    // Ignored and handled: the toolkit passes the event on to the parents, and the page scrolls.
    event->ignore();
    return true;
}

} // namespace orv
