/*
 * Ties each host class to the string under which the factory registers it, then passes the same
 * factory to the core for its plugins. The strings are separate from the class names, so renaming
 * a class does not change its registered name.
 */
#include "host/BuiltinPlugins.h"

#include "core/TSRCorePlugins.h"
#include "core/TSRPluginFactory.h"
#include "host/TSRGestureHandler.h"
#include "host/TSRHandleOpenURL.h"
#include "host/TSRLaunchScreen.h"
#include "host/TSRLogger.h"
#include "host/TSRWebViewEngine.h"
#include "host/alt-engine/TSRWKWebViewEngine.h"

namespace tsr {

void registerBuiltinPlugins(TSRPluginFactory& factory)
{
    factory.registerClass<TSRWebViewEngine>("TSRWebViewEngine");
    factory.registerClass<TSRWKWebViewEngine>("TSRWKWebViewEngine");
    factory.registerClass<TSRHandleOpenURL>("TSRHandleOpenURL");
    factory.registerClass<TSRLaunchScreen>("TSRLaunchScreen");
    factory.registerClass<TSRLogger>("TSRLogger");
    factory.registerClass<TSRGestureHandler>("TSRGestureHandler");
    registerCorePlugins(factory);
}

} // namespace tsr
