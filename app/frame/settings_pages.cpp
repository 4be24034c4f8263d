#include "settings_pages.h"

#include "app_scope.h"
#include "screens/ota/ota_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/cloud/cloud_updates.h"

namespace orv {

SettingsScreen* buildSettingsScreen(AppScope& scope) {
    // One view of the cloud controller per page, gone with it.
    auto* cloud = new ControllerCloudUpdates(scope.otaUpdateController());
    AppScope* owner = &scope;
    SettingsActionDeps actions;
    actions.clockSync = &scope.clockSync();
    actions.cloud = cloud;
    actions.buildOtaScreen = [owner]() -> QWidget* {
        // Its own view, so that it never outlives the page that uses it.
        auto* cloudView = new ControllerCloudUpdates(owner->otaUpdateController());
        auto* page = new OtaScreen(
            {.cam = owner->camNotifier(), .cloud = *cloudView, .makeController = [owner] {
                 return std::make_unique<OtaController>(
                     defaultOtaControllerDeps(owner->clock(), owner->secureStore(), owner->lab()));
             }});
        cloudView->setParent(page);
        return page;
    };
    auto* page = new SettingsScreen(
        {scope.clock(), scope.camNotifier(), scope.cam(), scope.appPrefs(), scope.prefs()},
        std::move(actions));
    cloud->setParent(page);
    return page;
}

} // namespace orv
