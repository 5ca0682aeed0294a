/*
 * Registers the browser plugin's class under its string name and provides a factory that builds
 * the GTK presenter from the context it is given.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/inappbrowser/TSRWKInAppBrowser.h"
#include "plugins/inappbrowser/gtk/GtkInAppBrowserPresenter.h"

namespace tsr {

void registerPluginPackage_inappbrowser(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRWKInAppBrowser>("TSRWKInAppBrowser");
    package.presenters.provide<InAppBrowserPresenter>(
        [](const TSRPresenterContext& context) { return std::make_shared<gtk::GtkInAppBrowserPresenter>(context); });
}

} // namespace tsr
