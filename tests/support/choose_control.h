#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <QWidget>

namespace orv::test {

// The ways a person chooses a control: the mouse, the keyboard on the focused control, or a
// screen reader's press or toggle action through the accessibility interface.
enum class ChooseBy { mouse, space, enter, returnKey, press, toggle };

inline const char* chooseByName(ChooseBy way) {
    switch (way) {
    case ChooseBy::mouse:
        return "mouse";
    case ChooseBy::space:
        return "Space";
    case ChooseBy::enter:
        return "Enter";
    case ChooseBy::returnKey:
        return "Return";
    case ChooseBy::press:
        return "accessible press";
    case ChooseBy::toggle:
        return "accessible toggle";
    }
    return "";
}

// The accessible interface's actions of `control`, empty when it has none.
inline QStringList accessibleActions(QWidget* control) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    if (iface == nullptr || iface->actionInterface() == nullptr)
        return {};
    return iface->actionInterface()->actionNames();
}

inline QAccessible::State accessibleState(QWidget* control) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    return iface ? iface->state() : QAccessible::State();
}

// Chooses `control` the given way; false when that way is not offered (no such action).
[[nodiscard]] inline bool choose(QWidget* control, ChooseBy way) {
    switch (way) {
    case ChooseBy::mouse:
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        return true;
    case ChooseBy::space:
    case ChooseBy::enter:
    case ChooseBy::returnKey:
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, way == ChooseBy::space   ? Qt::Key_Space
                                 : way == ChooseBy::enter ? Qt::Key_Enter
                                                          : Qt::Key_Return);
        return true;
    case ChooseBy::press:
    case ChooseBy::toggle: {
        const QString action = way == ChooseBy::press ? QAccessibleActionInterface::pressAction()
                                                      : QAccessibleActionInterface::toggleAction();
        if (!accessibleActions(control).contains(action))
            return false;
        QAccessible::queryAccessibleInterface(control)->actionInterface()->doAction(action);
        return true;
    }
    }
    return false;
}

} // namespace orv::test
