/*
 * Ties the navigation filter's class name to its type in the factory passed in.
 */
#include "core/TSRCorePlugins.h"

#include "core/TSRIntentAndNavigationFilter.h"
#include "core/TSRPluginFactory.h"

namespace tsr {

void registerCorePlugins(TSRPluginFactory& factory)
{
    factory.registerClass<TSRIntentAndNavigationFilter>("TSRIntentAndNavigationFilter");
}

} // namespace tsr
