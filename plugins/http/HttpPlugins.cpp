#include "plugins/http/HttpPlugins.h"

#include "core/TSRPluginFactory.h"
#include "plugins/http/TessaraHttpPlugin.h"

namespace tsr {

void registerHttpPlugins(TSRPluginFactory& factory)
{
    factory.registerClass<TessaraHttpPlugin>("TessaraHttpPlugin");
}

} // namespace tsr
