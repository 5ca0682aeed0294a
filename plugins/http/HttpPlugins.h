#pragma once

namespace tsr {

class TSRPluginFactory;

// Registers the HTTP plugin class "TessaraHttpPlugin".
void registerHttpPlugins(TSRPluginFactory& factory);

} // namespace tsr
