#pragma once

#include "orv/engine/engine_api.h"

class QWidget;

namespace orv {

// The module's side of the view, for modules built on Qt: hands the application's root widget
// to the engine that runs the module. The view takes it over and fills itself with it; the
// engine draws its next frame with it. False (the widget is left to the caller) while no engine
// runs.
ORV_ENGINE_API bool RunRootWidget(QWidget* root);

} // namespace orv
