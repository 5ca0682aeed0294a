#pragma once

namespace tsr {

class TSRPluginFactory;

// Registers the plugin classes the desktop host ships: the web view engine, the open-URL,
// launch screen, logger and gesture plugins, and the core's own plugins.
void registerBuiltinPlugins(TSRPluginFactory& factory);

} // namespace tsr
