#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/signin/AppleIDAuthorization.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

// Signs the page's user in with an Apple ID and hands back the credential (user
// identifier, name and e-mail when asked for and given, identity token, authorization
// code), or an error dictionary whose code tells cancellation from failure. The
// authorization is the platform's (AppleIDAuthorization). Action: signin. Settings: the
// preferences "AppleSignInServicesId", "AppleSignInRedirectURI" and, optionally,
// "AppleSignInDiscoveryURL".
class SignInWithApple final : public TSRPlugin {
public:
    // Asks the platform for its Apple ID authorization; without one, signin answers
    // the error dictionary with code 1003.
    explicit SignInWithApple(const TSRPluginCreation& creation);
    ~SignInWithApple() override;

    std::string className() const override { return "SignInWithApple"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;

    void signin(const TSRInvokedUrlCommand& command);

    const std::optional<std::string>& callbackId() const { return m_callbackId; }

    // Argument 0's "requestedScopes": 0 full name, 1 e-mail, anything else skipped.
    static std::vector<AppleIDScope> requestedScopes(const Value& options);
    // The page's six-key success dictionary and four-key error dictionary.
    static Value credentialDictionary(const AppleIDCredential& credential);
    static Value errorDictionary(const AppleAuthorizationError& error);

    static constexpr const char* kServicesIdPreference = "AppleSignInServicesId";
    static constexpr const char* kRedirectURIPreference = "AppleSignInRedirectURI";
    static constexpr const char* kDiscoveryPreference = "AppleSignInDiscoveryURL";
    static constexpr const char* kDefaultDiscoveryURL = "https://appleid.apple.com/.well-known/openid-configuration";

private:
    AppleSignInSettings settings() const;
    void complete(const AppleIDAuthorization::Outcome& outcome);

    std::shared_ptr<AppleIDAuthorization> m_authorization;
    std::optional<std::string> m_callbackId;
};

} // namespace tsr
