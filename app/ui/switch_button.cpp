#include "switch_button.h"

#include "ui/pressable.h"

#include <QKeyEvent>

namespace orv {

SwitchButton::SwitchButton(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SwitchButton::keyPressEvent(QKeyEvent* event) {
    // A check box takes Space only; a switch row answers Enter as the other rows do.
    if (pressesOnEnter(event)) {
        click();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

} // namespace orv
