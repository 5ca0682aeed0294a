#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/push/OneSignalPush.h"

namespace tsr {

void registerPluginPackage_push(TSRPluginPackage& package)
{
    package.factory.registerClass<OneSignalPush>("OneSignalPush");
}

} // namespace tsr
