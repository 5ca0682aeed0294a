#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/template/TSRTemplate.h"
#include "plugins/template/gtk/GtkTemplatePresenter.h"

namespace tsr {

// Called by the program at start-up (the build finds every package): the plugin's classes
// and the GTK side of its presenter.
void registerPluginPackage_template(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRTemplate>("TSRTemplate");
    package.presenters.provide<TemplatePresenter>(
        [](const TSRPresenterContext& context) { return std::make_shared<gtk::GtkTemplatePresenter>(context); });
}

} // namespace tsr
