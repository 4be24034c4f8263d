#include "app_root.h"

#include "app_scope.h"
#include "orvcam_app.h"
#include "platform/wake_lock.h"
#include "screens/home_screen.h"
#include "services/discovery/camera_finder.h"
#include "ui/live/connected_scope.h"

namespace orv {

OrvcamApp* buildOrvcamApp(AppScope& scope) {
    AppScope* owner = &scope;
    AppPrefsNotifier& prefs = scope.appPrefs();
    auto* app = new OrvcamApp(
        scope.clock(),
        [owner] {
            auto* home = new HomeScreen(owner->clock(), owner->cam(), {});
            home->setLiveParts(
                {&owner->camNotifier(), &owner->appPrefs(), &systemWakeLock(), &owner->snapshots(),
                 [owner] { return ConnectedScope::discoveryFor(owner->clock(), owner->lab()); }});
            return home;
        },
        AppScope::themeModeOf(prefs.state().darkMode));
    // A change of the stored theme switches the running frame, animated.
    QObject::connect(&prefs, &StateHolderBase::changed, app, [app, &prefs] {
        app->setThemeMode(AppScope::themeModeOf(prefs.state().darkMode));
    });
    return app;
}

} // namespace orv
