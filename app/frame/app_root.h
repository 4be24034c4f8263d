#pragma once

namespace orv {

class AppScope;
class OrvcamApp;
class SystemTheme;

// The root component on the process's scope: the frame with its home on the current camera and
// its theme following the stored settings, and `desktop` for the `system` choice. The caller owns
// the result.
OrvcamApp* buildOrvcamApp(AppScope& scope, SystemTheme* desktop = nullptr);

} // namespace orv
