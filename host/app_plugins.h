#pragma once

namespace orv {

class Engine;

// Registers the ten native plug-ins with the engine, always in the same order.
void RegisterAppPlugins(Engine* engine);

} // namespace orv
