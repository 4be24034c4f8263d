#include "control_keys.h"

#include "busy_controls.h"
#include "pressable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace orv {

ControlKeys::ControlKeys(QWidget* root) : QObject(root), root_(root) {
    qApp->installEventFilter(this);
}

bool ControlKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) ||
        !watched->isWidgetType() || root_ == nullptr)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Taken as an ordinary key, it reaches the list instead of the page's shortcut.
        if (keptForOpenList(widget, key))
            key->accept();
        return false;
    }
    return pressesButton(widget, key);
}

bool ControlKeys::pressesButton(QWidget* widget, QKeyEvent* key) const {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button == nullptr || !root_->isAncestorOf(button) ||
        (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
        return false;
    // A key held down presses once, as Space does.
    if (pressesOnEnter(key) && button->isEnabled() && !isControlBusy(button))
        button->click();
    key->accept();
    return true;
}

bool ControlKeys::keptForOpenList(QWidget* widget, QKeyEvent* key) const {
    QWidget* list = QApplication::activePopupWidget();
    if (list == nullptr || !key->matches(QKeySequence::Cancel) ||
        (widget != list && !list->isAncestorOf(widget)))
        return false;
    // The list of one of the frame's drop-downs: a window of its own, owned by the drop-down.
    QWidget* owner = list->parentWidget();
    return owner != nullptr && root_->isAncestorOf(owner);
}

} // namespace orv
