#pragma once

#include "base/Result.h"
#include "plugins/signin/GoogleSignInClient.h"
#include "plugins/signin/SecretStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class HttpClient;

namespace oidc {
class OAuthHttp;
class OpenIDProvider;
struct Pkce;
}

// The desktop's Google sign-in library: an OAuth 2.0 / OpenID Connect client for a native
// application (RFC 8252). An interactive sign-in opens the provider's authorization page
// in the user's browser with PKCE (S256), a state and a nonce; the provider redirects to
// "<reversed client id>:/oauth2redirect", which the desktop hands to the application as an
// incoming URL and the plugin hands to handleURL(). The code is exchanged for tokens at the
// token endpoint, the ID token's signature is checked against the provider's published
// keys and its claims against this sign-in, and the profile comes from its claims (or the
// userinfo endpoint for what they lack). The refresh token is kept in the secret store;
// a silent sign-in redeems it for fresh tokens. Endpoints and keys come from the
// provider's discovery document. Nothing secret is ever logged.
//
// One sign-in runs at a time: a new signIn() or restorePreviousSignIn() takes over from
// one under way, whose answer is then never delivered. Main thread only.
class GoogleOAuthSignIn final : public GoogleSignInClient, public std::enable_shared_from_this<GoogleOAuthSignIn> {
public:
    struct Environment {
        // The application's bundle identifier and name: the secret store's key and label.
        std::string applicationID;
        std::string applicationName;
        std::shared_ptr<SecretStore> secrets;
        // Opens the authorization page in the user's browser.
        std::function<void(const Url&)> openInBrowser;
    };

    explicit GoogleOAuthSignIn(Environment environment);
    ~GoogleOAuthSignIn() override;

    void setDiscoveryURL(const std::string& url) override;
    void setClientID(const std::string& clientID) override;
    void setLoginHint(const std::optional<std::string>& loginHint) override;
    void setServerClientID(const std::optional<std::string>& serverClientID) override;
    void setHostedDomain(const std::optional<std::string>& hostedDomain) override;
    void setPresentingViewController(std::weak_ptr<TSRHost> host) override;
    void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) override;
    void setScopes(const std::optional<std::vector<std::string>>& scopes) override;
    void signIn() override;
    void restorePreviousSignIn() override;
    bool handleURL(const Url& url) override;
    void signOut() override;
    void disconnect() override;

    // The redirect URI for a client id: its reversed form as the scheme.
    static std::string redirectURIForClientID(const std::string& clientID);
    static constexpr const char* kRedirectPath = "/oauth2redirect";
    // Always asked for; the page's scopes come on top.
    static constexpr const char* kBaseScopes = "openid email profile";

private:
    struct Configuration {
        std::string discoveryURL;
        std::string clientID;
        std::optional<std::string> loginHint;
        std::optional<std::string> serverClientID;
        std::optional<std::string> hostedDomain;
        std::vector<std::string> scopes;
    };
    struct Flow;
    class BrowserScreen;

    std::shared_ptr<Flow> startFlow(bool interactive);
    bool isCurrent(const std::shared_ptr<Flow>& flow) const { return flow && m_flow == flow; }
    // The continuation of a step of a flow: it runs only while this sign-in exists and the
    // flow is still the current one (a newer sign-in or a sign-out leaves older answers unused).
    template<typename Answer, typename Next> auto whileCurrent(const std::shared_ptr<Flow>& flow, Next next);
    // The same for a step whose failure ends the flow with its error.
    template<typename T, typename Next> auto unlessFailed(const std::shared_ptr<Flow>& flow, Next next);
    std::shared_ptr<oidc::OpenIDProvider> providerFor(const std::string& discoveryURL);
    SecretStore::Key secretKey(const Configuration& configuration) const;

    void presentAuthorization(const std::shared_ptr<Flow>& flow);
    void exchangeCode(const std::shared_ptr<Flow>& flow, const std::string& code);
    void redeemRefreshToken(const std::shared_ptr<Flow>& flow, const std::string& refreshToken);
    void completeWithTokens(const std::shared_ptr<Flow>& flow, Value tokens, std::optional<std::string> keptRefreshToken);
    void completeWithProfile(const std::shared_ptr<Flow>& flow, GoogleSignInUser user, bool storeRefreshToken);
    void fail(const std::shared_ptr<Flow>& flow, const Error& error);
    void succeed(const std::shared_ptr<Flow>& flow, const GoogleSignInUser& user);
    void forgetLocally(const Configuration& configuration);

    Environment m_environment;
    std::shared_ptr<HttpClient> m_httpClient;
    std::shared_ptr<oidc::OAuthHttp> m_http;
    std::shared_ptr<oidc::OpenIDProvider> m_provider;
    Configuration m_configuration;
    std::weak_ptr<TSRHost> m_presentingHost;
    std::weak_ptr<GoogleSignInDelegate> m_delegate;
    std::shared_ptr<Flow> m_flow;
    std::optional<GoogleSignInUser> m_currentUser;
};

} // namespace tsr
