#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/signin/GoogleSignInClient.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

// Signs the page's user in with a Google account, interactively or silently, and hands
// back the account's profile and tokens. The sign-in itself is the library's
// (GoogleSignInClient); the plugin takes the client id from the bundle's
// "REVERSED_CLIENT_ID" URL type, configures the library for each call, turns its answer
// into the page's result and hands it the redirect URLs the application receives while a
// sign-in is under way.
//
// Actions: isAvailable, login, trySilentLogin, logout, disconnect, share_unused. The
// provider's discovery document is the preference "GoogleSignInDiscoveryURL" (default
// Google's).
class GooglePlus final : public TSRPlugin, public GoogleSignInDelegate {
public:
    // Asks the platform for the sign-in library; without one every sign-in answers an
    // error.
    explicit GooglePlus(const TSRPluginCreation& creation);
    ~GooglePlus() override;

    std::string className() const override { return "GooglePlus"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void handleOpenURL(const Url& url) override;
    void handleOpenURLWithApplicationSourceAndAnnotation(const Value& info) override;

    void isAvailable(const TSRInvokedUrlCommand& command);
    void login(const TSRInvokedUrlCommand& command);
    void trySilentLogin(const TSRInvokedUrlCommand& command);
    void logout(const TSRInvokedUrlCommand& command);
    void disconnect(const TSRInvokedUrlCommand& command);
    void share_unused(const TSRInvokedUrlCommand& command);

    // GoogleSignInDelegate.
    void didSignInForUser(const std::optional<GoogleSignInUser>& user, const std::optional<GoogleSignInError>& error) override;
    void presentSignInScreen(const std::shared_ptr<GoogleSignInScreen>& screen) override;
    void dismissSignInScreen(const std::shared_ptr<GoogleSignInScreen>& screen) override;

    const std::optional<std::string>& callbackId() const { return m_callbackId; }
    bool isSigningIn() const { return m_isSigningIn; }

    // The first scheme of the first URL type named "REVERSED_CLIENT_ID" that has schemes.
    static std::optional<std::string> getreversedClientId(const Value& infoDictionary);
    // "com.googleusercontent.apps.1234-abcd" -> "1234-abcd.apps.googleusercontent.com".
    static std::string reverseUrlScheme(const std::string& scheme);
    // The page's ten-key result for a signed-in user.
    static Value resultDictionary(const GoogleSignInUser& user);

    static constexpr const char* kDiscoveryPreference = "GoogleSignInDiscoveryURL";
    static constexpr const char* kDefaultDiscoveryURL = "https://accounts.google.com/.well-known/openid-configuration";
    static constexpr unsigned kImageDimension = 120;

private:
    // Configures the library for a login or trySilentLogin; false (after answering the
    // page) when it cannot be.
    bool prepareLibrary(const TSRInvokedUrlCommand& command);
    const Value& infoDictionary() const;
    std::string discoveryURL() const;
    // Tells the library the client id and provider before a sign-out or disconnect.
    void identifyClient();
    void sendToCallback(const class TSRPluginResult& result);

    std::shared_ptr<GoogleSignInClient> m_library;
    std::optional<std::string> m_callbackId;
    bool m_isSigningIn = false;
};

} // namespace tsr
