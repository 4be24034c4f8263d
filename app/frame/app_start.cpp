/*
 * Runs the start in a fixed order: the media library loads at most once, the cloud app's
 * initialisation is awaited for at most AppStart::cloudBound, and only then does the root
 * component start. A cloud failure or timeout is only logged, so the root starts either way.
 */
#include "app_start.h"

#include "core/log.h"
#include "core/wait_at_most.h"

#include <QLibrary>

namespace orv {

void initializeMediaLibrary() {
    // The flag makes every later call return at once, so a failed load is not retried.
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    static QLibrary mpv(QStringLiteral("mpv"), 2);
    if (!mpv.load())
        debugLog(lcUi(), QStringLiteral("[MediaLibrary] libmpv not loaded, going on without it: ") +
                             mpv.errorString());
}

QCoro::Task<> startApp(AppStart start) {
    start.initializeMedia();

    auto cloud = waitAtMost(*start.clock, start.cloud->initializeDefault(), AppStart::cloudBound);
    // inTime false means the bound ran out; otherwise error holds the failure, if any.
    const WaitOutcome outcome = co_await cloud;
    if (!outcome.inTime)
        debugLog(lcUi(), QStringLiteral("Firebase initialization failed or timed out: ") +
                             QStringLiteral("TimeoutException: the cloud app did not initialise "
                                            "within 5 s"));
    else if (outcome.error)
        debugLog(lcUi(),
                 QStringLiteral("Firebase initialization failed or timed out: ") + *outcome.error);

    start.startRoot();
}

} // namespace orv
