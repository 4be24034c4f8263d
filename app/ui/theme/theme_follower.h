#pragma once

#include "ui/theme/color_scheme.h"

#include <functional>

class QWidget;

namespace orv {

// Runs `apply` with the roles `widget` shows now, and again whenever its palette changes (a theme
// switch reaches every widget as a palette change), for what cannot be read at paint time: a
// button's icon, a label's own text colour.
void followTheme(QWidget* widget, std::function<void(const ColorScheme&)> apply);

// A label whose text takes the given role of the theme, through every switch.
void colourText(QWidget* widget, RoleOf role);

} // namespace orv
