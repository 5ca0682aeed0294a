#pragma once

namespace tsr {

class TSRPluginFactory;

// Registers the plugin classes that live in the bridge core itself (the navigation
// filter), so config.xml can name them like any other plugin.
void registerCorePlugins(TSRPluginFactory& factory);

} // namespace tsr
