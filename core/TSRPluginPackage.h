#pragma once

namespace tsr {

class TSRApplicationHooks;
class TSRPluginFactory;
class TSRPresenters;

// What a plugin package registers itself with when the program starts: its plugin classes
// with the factory, the makers of its screens with the platform's presenters, and any launch
// hooks and application actions it needs (see TSRApplicationHooks). Every
// package (a folder under plugins/) defines
//     void registerPluginPackage_<folder>(TSRPluginPackage& package);
// in namespace tsr, and the program calls each one (see host/program).
struct TSRPluginPackage {
    TSRPluginFactory& factory;
    TSRPresenters& presenters;
    TSRApplicationHooks& applicationHooks;
};

} // namespace tsr
