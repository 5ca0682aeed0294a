#pragma once

namespace tsr {

class TSRPluginFactory;
class TSRPresenters;

// What a plugin package registers itself with when the program starts: its plugin classes
// with the factory, and the makers of its screens with the platform's presenters. Every
// package (a folder under plugins/) defines
//     void registerPluginPackage_<folder>(TSRPluginPackage& package);
// in namespace tsr, and the program calls each one (see host/program).
struct TSRPluginPackage {
    TSRPluginFactory& factory;
    TSRPresenters& presenters;
};

} // namespace tsr
