/*
 * Makes the toast plugin available to a package: its class is registered under the name Toast, and
 * a factory supplies the GTK presenter wherever a ToastPresenter is asked for.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/toast/Toast.h"
#include "plugins/toast/gtk/GtkToastPresenter.h"

namespace tsr {

void registerPluginPackage_toast(TSRPluginPackage& package)
{
    package.factory.registerClass<Toast>("Toast");
    package.presenters.provide<ToastPresenter>(
        [](const TSRPresenterContext& context) { return std::make_shared<GtkToastPresenter>(context); });
}

} // namespace tsr
