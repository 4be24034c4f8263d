#pragma once

#include "core/clock.h"
#include "services/cloud/cloud_app.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace orv {

// Loads the media library once (libmpv). Nothing plays media through it, so a missing library
// is written to the log and the start goes on.
void initializeMediaLibrary();

// The start after the toolkit is set up: the media library, the cloud app bounded at 5 s (a
// failure or the bound only logged), then the root component.
struct AppStart {
    static constexpr Duration cloudBound{5000};

    Clock* clock = nullptr;
    CloudInitializer* cloud = nullptr;
    std::function<void()> initializeMedia;
    std::function<void()> startRoot;
};

QCoro::Task<> startApp(AppStart start);

} // namespace orv
