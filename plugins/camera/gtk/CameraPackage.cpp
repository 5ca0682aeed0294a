#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/camera/TSRCamera.h"

namespace tsr {

void registerPluginPackage_camera(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRCamera>("TSRCamera");
}

} // namespace tsr
