#pragma once

namespace tsr {

class TSRPluginFactory;

// Registers the file plugin's classes ("TSRFile").
void registerFilePlugins(TSRPluginFactory& factory);

} // namespace tsr
