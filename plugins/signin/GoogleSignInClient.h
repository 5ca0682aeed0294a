#pragma once

#include "base/Url.h"
#include "plugins/signin/GoogleSignInDelegate.h"
#include "plugins/signin/GoogleSignInScreen.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class TSRHost;

// The Google sign-in library as the GooglePlus plugin uses it: one shared sign-in object,
// configured before each call, one method per role. The desktop's implementation is
// GoogleOAuthSignIn; tests use a recording fake. Main thread only.
class GoogleSignInClient {
public:
    virtual ~GoogleSignInClient() = default;

    // Where the provider's endpoints and keys are published (its discovery document).
    virtual void setDiscoveryURL(const std::string& url) = 0;
    // 1. The OAuth client id.
    virtual void setClientID(const std::string& clientID) = 0;
    // 2. The account hint, or none.
    virtual void setLoginHint(const std::optional<std::string>& loginHint) = 0;
    // 3. The application server's client id, for a server authorization code; none
    //    asks for no code.
    virtual void setServerClientID(const std::optional<std::string>& serverClientID) = 0;
    // 4. The hosted (Workspace) domain the account must belong to, or none.
    virtual void setHostedDomain(const std::optional<std::string>& hostedDomain) = 0;
    // 5. The host the sign-in screen is shown from.
    virtual void setPresentingViewController(std::weak_ptr<TSRHost> host) = 0;
    // 6. Who hears the outcome.
    virtual void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) = 0;
    // 7. Scopes asked for beyond the library's own (openid, email, profile); none asks for
    //    no extra scopes.
    virtual void setScopes(const std::optional<std::vector<std::string>>& scopes) = 0;
    // 8. Interactive sign-in.
    virtual void signIn() = 0;
    // 9. Silent restoration of the previous sign-in, without a screen.
    virtual void restorePreviousSignIn() = 0;
    // 10. A redirect URL the application received; true when it belonged to the sign-in
    //     under way.
    virtual bool handleURL(const Url& url) = 0;
    // 11. Forgets the signed-in user on this machine.
    virtual void signOut() = 0;
    // 12. Revokes the user's grant at the provider and signs out.
    virtual void disconnect() = 0;
};

} // namespace tsr
