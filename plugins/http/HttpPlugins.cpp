/*
 * Connects the HTTP plugin to the program at startup: its class goes to the factory, its display
 * scale source to the default headers.
 */
#include "plugins/http/HttpPlugins.h"

#include "core/TSRPluginFactory.h"
#include "plugins/http/HttpDefaultHeaders.h"
#include "plugins/http/TessaraHttpPlugin.h"
#include "plugins/http/gtk/HttpDisplayScale.h"

namespace tsr {

void registerHttpPlugins(TSRPluginFactory& factory)
{
    factory.registerClass<TessaraHttpPlugin>("TessaraHttpPlugin");
    httpdefaults::setDisplayScaleProvider(gdkDisplayScale);
}

} // namespace tsr
