#pragma once

namespace orv {

class AppScope;
class SettingsScreen;

// The settings page with everything of the run it needs: the clock sync, the cloud release check
// and the firmware-update page, which gets its own update controller.
SettingsScreen* buildSettingsScreen(AppScope& scope);

} // namespace orv
