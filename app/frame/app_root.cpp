#include "app_root.h"

#include "app_scope.h"
#include "orvcam_app.h"
#include "screens/home_screen.h"
#include "screens/settings_placeholder.h"
#include "screens/setup_screen.h"

namespace orv {

OrvcamApp* buildOrvcamApp(AppScope& scope) {
    AppScope* owner = &scope;
    AppPrefsNotifier& prefs = scope.appPrefs();
    HomePages pages;
    pages.buildSetup = [owner] { return new SetupScreen(owner->clock(), owner->cam()); };
    // The page behind the connected home's "Settings" tile.
    pages.buildSettings = [] { return new SettingsPlaceholderPage; };
    auto* app = new OrvcamApp(
        scope.clock(),
        [owner, pages] {
            return new HomeScreen(owner->clock(), owner->cam(), owner->devicePrefs(), pages);
        },
        AppScope::themeModeOf(prefs.state().darkMode));
    // A change of the stored theme switches the running frame, animated.
    QObject::connect(&prefs, &StateHolderBase::changed, app, [app, &prefs] {
        app->setThemeMode(AppScope::themeModeOf(prefs.state().darkMode));
    });
    return app;
}

} // namespace orv
