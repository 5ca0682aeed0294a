/*
 * Plugs the keyboard into the program: LumenKeyboard becomes creatable by its name, and a request
 * for a KeyboardPresenter is answered with a GtkKeyboardPresenter built from the given context.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/keyboard/LumenKeyboard.h"
#include "plugins/keyboard/gtk/GtkKeyboardPresenter.h"

namespace tsr {

void registerPluginPackage_keyboard(TSRPluginPackage& package)
{
    package.factory.registerClass<LumenKeyboard>("LumenKeyboard");
    package.presenters.provide<KeyboardPresenter>(
        [](const TSRPresenterContext& context) { return std::make_shared<GtkKeyboardPresenter>(context); });
}

} // namespace tsr
