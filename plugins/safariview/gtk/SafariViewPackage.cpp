/*
 * Connects the browser sheet plugin to its desktop presenter: the class is registered by name, and
 * the presenter is built from the context passed in.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/safariview/SafariViewController.h"
#include "plugins/safariview/gtk/GtkSafariViewPresenter.h"

namespace tsr {

void registerPluginPackage_safariview(TSRPluginPackage& package)
{
    package.factory.registerClass<SafariViewController>("SafariViewController");
    package.presenters.provide<SafariViewPresenter>(
        [](const TSRPresenterContext& context) { return std::make_shared<gtk::GtkSafariViewPresenter>(context); });
}

} // namespace tsr
