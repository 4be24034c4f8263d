#pragma once

#include <QCheckBox>

namespace orv {

// An on/off choice shown as a switch: its title at the left of a row and, at the row's right end,
// a track whose thumb sits left and grey while off, right and in the primary colour while on (the
// program's style draws it). The whole row takes the click; Space, Enter (the frame's
// `ControlKeys`) and the accessible toggle action choose it as well, and it reports its checked
// state like any check box.
class SwitchButton : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchButton(const QString& title = QString(), QWidget* parent = nullptr);
};

} // namespace orv
