/*
 * Registers the HTTP plugin class with the package's factory, and a provider that makes a new GDK
 * display-scale source whenever it is invoked.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/http/TessaraHttpPlugin.h"
#include "plugins/http/gtk/HttpDisplayScale.h"

namespace tsr {

void registerPluginPackage_http(TSRPluginPackage& package)
{
    package.factory.registerClass<TessaraHttpPlugin>("TessaraHttpPlugin");
    package.presenters.provide<DisplayScaleSource>(
        [](const TSRPresenterContext&) { return std::make_shared<GdkDisplayScale>(); });
}

} // namespace tsr
