#include "plugins/file/FilePlugins.h"

#include "core/TSRPluginFactory.h"
#include "plugins/file/TSRFile.h"

namespace tsr {

void registerFilePlugins(TSRPluginFactory& factory) { factory.registerClass<TSRFile>("TSRFile"); }

} // namespace tsr
