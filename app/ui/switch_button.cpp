/*
 * Gives the switch its accessible name, hover tracking for `AppStyle`'s layer, and a wide row of
 * fixed height.
 */
#include "switch_button.h"

namespace orv {

SwitchButton::SwitchButton(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace orv
