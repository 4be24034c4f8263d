#pragma once

namespace orv {

class AppScope;
class OrvcamApp;

// The root component on the process's scope: the frame with its home on the current camera and
// its theme following the stored settings. The caller owns the result.
OrvcamApp* buildOrvcamApp(AppScope& scope);

} // namespace orv
