#pragma once

namespace tsr {

class TSRPluginFactory;

// Registers the HTTP plugin class "TessaraHttpPlugin", and lets its "User-Agent" carry the
// scale of the display the program runs on.
void registerHttpPlugins(TSRPluginFactory& factory);

} // namespace tsr
