#pragma once

#include "services/clock/night_mode_time.h"

#include <functional>

class QWidget;

namespace orv {

class OverlayDialog;

// A time picker over the page, opened at `initial`; "OK" hands the time to `onPicked`,
// "Cancel" or any other close changes nothing. Returns at once; none without a dialog host.
OverlayDialog* showTimePicker(QWidget* from, TimeOfDay initial,
                              std::function<void(TimeOfDay)> onPicked);

} // namespace orv
