#pragma once

namespace tsr {

struct TSRPluginPackage;

// Registers every plugin package the program bundles (each folder under plugins/), in the
// order of their folder names.
void registerBundledPlugins(TSRPluginPackage& package);

} // namespace tsr
