/*
 * Registers the sign-in plugins by name and tells the presenter registry how to build the two
 * sign-in back ends. SignInWithApple asks for AppleIDAuthorization by type, so the choice of a GTK
 * window is made here and not in the plugin.
 */
#include "base/Bundle.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "core/TSRURLOpener.h"
#include "plugins/signin/AppleWebAuthorization.h"
#include "plugins/signin/GoogleOAuthSignIn.h"
#include "plugins/signin/GooglePlus.h"
#include "plugins/signin/LibsecretStore.h"
#include "plugins/signin/SignInWithApple.h"
#include "plugins/signin/gtk/SignInWindowGtk.h"

namespace tsr {

void registerPluginPackage_signin(TSRPluginPackage& package)
{
    package.factory.registerClass<GooglePlus>("GooglePlus");
    package.factory.registerClass<SignInWithApple>("SignInWithApple");
    package.presenters.provide<GoogleSignInClient>([](const TSRPresenterContext&) {
        // The context is not used: this client is given the user's browser to open pages in, not a
        // window.
        GoogleOAuthSignIn::Environment environment;
        environment.applicationID = Bundle::main().identifier();
        environment.applicationName = Bundle::main().displayName();
        environment.secrets = std::make_shared<LibsecretStore>();
        environment.openInBrowser = [](const Url& url) { TSRURLOpener::shared().openURL(url); };
        return std::make_shared<GoogleOAuthSignIn>(std::move(environment));
    });
    package.presenters.provide<AppleIDAuthorization>([](const TSRPresenterContext& context) {
        // The context lets the sign-in window find the application's window to sit over.
        return std::make_shared<AppleWebAuthorization>(std::make_shared<gtk::SignInWindowGtk>(context, "Sign in with Apple"));
    });
}

} // namespace tsr
