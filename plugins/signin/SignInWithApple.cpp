/*
 * Turns the page's signin call into a request to the platform's Apple ID authorization, and the
 * outcome into a dictionary for the page. signin() stores the callback id, reads the scopes from
 * the page's argument and the settings from the preferences, then starts the request. The outcome
 * comes back through complete(), which sends it under the stored id. The static helpers put empty
 * strings or objects where something is missing, so the page can read its keys without checking
 * for them first.
 */
#include "plugins/signin/SignInWithApple.h"

#include "base/Log.h"
#include "base/Text.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

#include <cmath>

namespace tsr {

namespace {

Value textOrEmpty(const std::optional<std::string>& text) { return text ? Value(*text) : Value(""); }

std::string utf8Text(const std::optional<Bytes>& bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : std::string(); }

// Missing parts become empty strings. The phonetic form is left to credentialDictionary(), which
// adds it one level deep.
Value nameDictionary(const PersonNameComponents& name)
{
    return Value::object({
        { "namePrefix", textOrEmpty(name.namePrefix) },
        { "givenName", textOrEmpty(name.givenName) },
        { "middleName", textOrEmpty(name.middleName) },
        { "familyName", textOrEmpty(name.familyName) },
        { "nameSuffix", textOrEmpty(name.nameSuffix) },
        { "nickname", textOrEmpty(name.nickname) },
    });
}

} // namespace

SignInWithApple::SignInWithApple(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_authorization(creation.presenters.make<AppleIDAuthorization>(creation.presenterContext()))
{
}

SignInWithApple::~SignInWithApple() = default;

const TSRPlugin::ActionTable& SignInWithApple::actions() const
{
    static const ActionTable table = {
        { "signin", action(&SignInWithApple::signin) },
    };
    return table;
}

void SignInWithApple::pluginInitialize() { logLine("SignInWithApple initialize"); }

void SignInWithApple::signin(const TSRInvokedUrlCommand& command)
{
    logLine("SignInWithApple signin()");
    // Stored before either path below can reach complete(), which reads the id from here.
    m_callbackId = command.callbackId();
    AppleIDRequest request;
    request.requestedScopes = requestedScopes(command.argumentAtIndex(0, Value::object(), ValueClass::Dictionary));
    if (!m_authorization) {
        complete(AppleAuthorizationError { AppleAuthorizationErrorCode::NotHandled,
            "Sign in with Apple is not available on this system.", "No Apple ID authorization is installed." });
        return;
    }
    // The outcome can arrive after the plugin is gone, so the callback holds a weak reference and
    // drops the outcome when it no longer locks.
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    m_authorization->performRequest(request, settings(), [weak, this](const AppleIDAuthorization::Outcome& outcome) {
        if (weak.lock())
            complete(outcome);
    });
}

AppleSignInSettings SignInWithApple::settings() const
{
    AppleSignInSettings settings;
    settings.discoveryURL = kDefaultDiscoveryURL;
    auto delegate = commandDelegate();
    if (!delegate)
        return settings;
    const auto& preferences = delegate->settings();
    // Preferences are looked up in lower case: "AppleSignInServicesId" is read as
    // "applesigninservicesid". A missing one becomes an empty string.
    settings.servicesID = preferences.stringForKey(toLower(kServicesIdPreference)).value_or("");
    settings.redirectURI = preferences.stringForKey(toLower(kRedirectURIPreference)).value_or("");
    // An empty preference counts as unset and keeps the default set above.
    if (auto discovery = preferences.stringForKey(toLower(kDiscoveryPreference)); discovery && !discovery->empty())
        settings.discoveryURL = *discovery;
    return settings;
}

void SignInWithApple::complete(const AppleIDAuthorization::Outcome& outcome)
{
    auto delegate = commandDelegate();
    if (const auto* credential = std::get_if<AppleIDCredential>(&outcome)) {
        if (delegate)
            delegate->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, credentialDictionary(*credential)), m_callbackId);
        return;
    }
    // An outcome that is not a credential must hold an error here; std::get throws on anything
    // else.
    const auto& error = std::get<AppleAuthorizationError>(outcome);
    logf(" error => {} ", error.localizedDescription.value_or(""));
    if (delegate)
        delegate->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, errorDictionary(error)), m_callbackId);
}

// A missing or malformed list yields no scopes rather than an error. Order and repeats are kept:
// [0, 1.9, true, "1", 5] gives FullName, Email, Email, because 1.9 is cut to 1, true counts as 1,
// and the string and the 5 are skipped.
std::vector<AppleIDScope> SignInWithApple::requestedScopes(const Value& options)
{
    std::vector<AppleIDScope> scopes;
    if (!options.is_object())
        return scopes;
    auto found = options.find("requestedScopes");
    if (found == options.end() || !found->is_array())
        return scopes;
    for (const Value& entry : *found) {
        // Entries are read by their integer value: fractions are cut, true is 1.
        long long value = -1;
        if (entry.is_boolean())
            value = entry.get<bool>() ? 1 : 0;
        else if (entry.is_number() && std::isfinite(entry.get<double>()))
            value = static_cast<long long>(entry.get<double>());
        if (value == 0)
            scopes.push_back(AppleIDScope::FullName);
        else if (value == 1)
            scopes.push_back(AppleIDScope::Email);
    }
    return scopes;
}

Value SignInWithApple::credentialDictionary(const AppleIDCredential& credential)
{
    Value fullName = Value::object();
    if (credential.fullName) {
        fullName = nameDictionary(*credential.fullName);
        // Present even without a phonetic name, as an empty object; with no name at all, fullName
        // itself is empty and lacks this key.
        fullName["phoneticRepresentation"] = credential.fullName->phoneticRepresentation
            ? nameDictionary(*credential.fullName->phoneticRepresentation)
            : Value::object();
    }
    return Value::object({
        { "user", textOrEmpty(credential.user) },
        { "state", textOrEmpty(credential.state) },
        { "fullName", std::move(fullName) },
        { "email", textOrEmpty(credential.email) },
        { "identityToken", utf8Text(credential.identityToken) },
        { "authorizationCode", utf8Text(credential.authorizationCode) },
    });
}

// The code is sent as text: 1003 becomes "1003", and 0 becomes an empty string.
Value SignInWithApple::errorDictionary(const AppleAuthorizationError& error)
{
    return Value::object({
        { "error", "ASAUTHORIZATION_ERROR" },
        { "code", error.code == 0 ? std::string() : std::to_string(error.code) },
        { "localizedDescription", textOrEmpty(error.localizedDescription) },
        { "localizedFailureReason", textOrEmpty(error.localizedFailureReason) },
    });
}

} // namespace tsr
