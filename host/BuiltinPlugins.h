#pragma once

namespace tsr {

class TSRPluginFactory;

// Registers the host's own plugin classes: the web view engines, the open-URL, launch
// screen, logger and gesture plugins, and the core's own plugins. The plugin packages are
// registered by the program (host/program/BundledPlugins.h).
void registerBuiltinPlugins(TSRPluginFactory& factory);

} // namespace tsr
