#include "app_root.h"

#include "app_scope.h"
#include "orvcam_app.h"
#include "screens/home_screen.h"

namespace orv {

OrvcamApp* buildOrvcamApp(AppScope& scope) {
    AppScope* owner = &scope;
    AppPrefsNotifier& prefs = scope.appPrefs();
    auto* app = new OrvcamApp(
        scope.clock(), [owner] { return new HomeScreen(owner->clock(), owner->cam(), {}); },
        AppScope::themeModeOf(prefs.state().darkMode));
    // A change of the stored theme switches the running frame, animated.
    QObject::connect(&prefs, &StateHolderBase::changed, app, [app, &prefs] {
        app->setThemeMode(AppScope::themeModeOf(prefs.state().darkMode));
    });
    return app;
}

} // namespace orv
