#pragma once

#include "plugins/signin/AppleIDAuthorization.h"
#include "plugins/signin/oidc/OAuthHttp.h"

#include <memory>

namespace tsr {

class HttpClient;
class SignInWindow;

namespace oidc {
class OpenIDProvider;
}

// Sign in with Apple on the desktop: Apple's web sign-in (the REST flow for a Services ID)
// in a sign-in window of the application's own. The request asks for "code id_token";
// when it asks for the name or e-mail Apple must post its answer as a form
// ("form_post"), otherwise it comes in the return URL's fragment. Either way the window
// catches it before it reaches the return URL. The ID token is checked against Apple's
// published keys (signature, issuer, audience = the Services ID, expiry, this request's
// nonce), its subject becomes the user identifier, and the name Apple posts on the first
// authorization only (the "user" field) becomes the full name. The authorization code is
// handed to the page as it is: redeeming it needs the team's private key, which belongs on
// the application's server, not in the application.
class AppleWebAuthorization final : public AppleIDAuthorization, public std::enable_shared_from_this<AppleWebAuthorization> {
public:
    explicit AppleWebAuthorization(std::shared_ptr<SignInWindow> window);
    ~AppleWebAuthorization() override;

    void performRequest(const AppleIDRequest& request, const AppleSignInSettings& settings, Completion completion) override;

    // The "user" field of Apple's first answer: {"name":{"firstName","lastName"},"email"}.
    struct FirstAuthorizationUser {
        std::optional<PersonNameComponents> name;
        std::optional<std::string> email;
    };
    static FirstAuthorizationUser parseUserField(const std::string& json);

private:
    struct Request;
    void authorize(const std::shared_ptr<Request>& request);
    void finishWithFields(const std::shared_ptr<Request>& request, const oidc::FormFields& fields);
    void finish(const std::shared_ptr<Request>& request, const Outcome& outcome);
    std::shared_ptr<oidc::OpenIDProvider> providerFor(const std::string& discoveryURL);

    std::shared_ptr<SignInWindow> m_window;
    std::shared_ptr<HttpClient> m_httpClient;
    std::shared_ptr<oidc::OAuthHttp> m_http;
    std::shared_ptr<oidc::OpenIDProvider> m_provider;
    std::shared_ptr<Request> m_request;
};

} // namespace tsr
