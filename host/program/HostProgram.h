#pragma once

#include <functional>

namespace tsr {

class TSRPluginFactory;

// The desktop program: parses the command line (see HostOptions), starts a private X
// server for --headless when there is no display, sets up the bundle, the application's
// directories and the plugins, and runs the application on GTK until it quits. Returns the
// exit status. registerPlugins, when given, adds plugin classes of the caller's own (an
// end-to-end test program registers its test plugins this way).
int runHostProgram(int argc, char** argv, const std::function<void(TSRPluginFactory&)>& registerPlugins = {});

} // namespace tsr
