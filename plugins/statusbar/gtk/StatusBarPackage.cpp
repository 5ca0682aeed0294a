/*
 * Registers the plugin class under its name and supplies the GTK presenter behind the abstract
 * interface, so the plugin's own code stays free of GTK.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/statusbar/TSRStatusBar.h"
#include "plugins/statusbar/gtk/GtkStatusBarPresenter.h"

namespace tsr {

void registerPluginPackage_statusbar(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRStatusBar>("TSRStatusBar");
    package.presenters.provide<StatusBarPresenter>(
        [](const TSRPresenterContext& context) { return std::make_shared<GtkStatusBarPresenter>(context); });
}

} // namespace tsr
