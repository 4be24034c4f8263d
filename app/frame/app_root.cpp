/*
 * Wires the root frame to the app scope: page builders for setup, settings and the connected
 * parts, a home screen factory, and a theme kept in step with the stored dark-mode preference.
 */
#include "app_root.h"

#include "app_scope.h"
#include "orvcam_app.h"
#include "platform/wake_lock.h"
#include "screens/home_screen.h"
#include "screens/live_connected_parts.h"
#include "screens/settings/settings_screen.h"
#include "screens/setup_screen.h"
#include "services/discovery/camera_finder.h"
#include "settings_pages.h"
#include "ui/live/connected_scope.h"

namespace orv {

OrvcamApp* buildOrvcamApp(AppScope& scope, SystemTheme* desktop) {
    // The builders keep a pointer to the scope and call it when a page is built, so the scope must
    // outlive the app.
    AppScope* owner = &scope;
    AppPrefsNotifier& prefs = scope.appPrefs();
    HomePages pages;
    pages.buildSetup = [owner] { return new SetupScreen(owner->clock(), owner->cam()); };
    // The page behind the connected home's "Settings" tile.
    pages.buildSettings = [owner] { return buildSettingsScreen(*owner); };
    pages.makeConnectedParts = [owner] {
        return std::make_unique<LiveConnectedParts>(
            owner->clock(),
            LiveParts{
                &owner->camNotifier(), &owner->appPrefs(), &systemWakeLock(), &owner->snapshots(),
                [owner] { return ConnectedScope::discoveryFor(owner->clock(), owner->lab()); }});
    };
    auto* app = new OrvcamApp(
        scope.clock(),
        [owner, pages] {
            return new HomeScreen(owner->clock(), owner->cam(), owner->devicePrefs(), pages);
        },
        AppScope::themeModeOf(prefs.state().darkMode), desktop);
    // A change of the stored theme switches the running frame, animated.
    QObject::connect(&prefs, &StateHolderBase::changed, app, [app, &prefs] {
        // The app is the connection's context, so this runs only while the app exists.
        app->setThemeMode(AppScope::themeModeOf(prefs.state().darkMode));
    });
    return app;
}

} // namespace orv
