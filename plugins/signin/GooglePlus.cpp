/*
 * Connects the page's sign-in commands to one shared sign-in library and turns the library's
 * answers into page results. A login or silent login goes through prepareLibrary(), which
 * remembers the callback id and configures the library; the outcome arrives later in
 * didSignInForUser() and goes out under that id. Presenting the sign-in screen raises
 * m_isSigningIn, and a redirect URL reaches the library only while that flag is up and its scheme
 * matches the bundle's reversed client id. Logout and disconnect answer the page at once, under
 * their own command.
 */
#include "plugins/signin/GooglePlus.h"

#include "base/Bundle.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Text.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRPluginResult.h"

namespace tsr {

namespace {

// A missing key and a value of another type both count as no option, so a page may pass null for
// what it does not want.
std::optional<std::string> textOption(const Value& options, const char* key)
{
    auto found = options.find(key);
    if (found == options.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Splits at every single blank, keeping empty pieces where blanks follow each other.
std::vector<std::string> splitScopes(const std::string& text)
{
    std::vector<std::string> scopes;
    std::size_t start = 0;
    while (true) {
        const auto blank = text.find(' ', start);
        // The last piece is pushed before the end is tested, so "a  b" gives "a", "" and "b", and
        // an empty text gives one empty piece.
        scopes.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
            return scopes;
        start = blank + 1;
    }
}

// Keeps the key of a missing field in the page's result, with null as its value.
Value textOrNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

} // namespace

GooglePlus::GooglePlus(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_library(creation.presenters.make<GoogleSignInClient>(creation.presenterContext()))
{
}

GooglePlus::~GooglePlus() = default;

const TSRPlugin::ActionTable& GooglePlus::actions() const
{
    // Built on the first call and shared by all instances, so the returned reference stays valid
    // after the call.
    static const ActionTable table = {
        { "isAvailable", action(&GooglePlus::isAvailable) },
        { "login", action(&GooglePlus::login) },
        { "trySilentLogin", action(&GooglePlus::trySilentLogin) },
        { "logout", action(&GooglePlus::logout) },
        { "disconnect", action(&GooglePlus::disconnect) },
        { "share_unused", action(&GooglePlus::share_unused) },
    };
    return table;
}

void GooglePlus::pluginInitialize()
{
    // The base class already routes both open-URL notifications to the two hooks below.
    logLine("GooglePlus pluginInitizalize");
    if (!m_library)
        logLine("GooglePlus: no Google sign-in library on this system; sign-ins will answer an error");
}

void GooglePlus::handleOpenURL(const Url& url) { (void)url; }

void GooglePlus::handleOpenURLWithApplicationSourceAndAnnotation(const Value& info)
{
    if (!info.is_object())
        return;
    auto found = info.find("url");
    if (found == info.end() || !found->is_string())
        return;
    const std::string text = found->get<std::string>();
    // Without a colon the whole text is taken as the scheme, because substr() accepts npos as its
    // length.
    const auto colon = text.find(':');
    const std::string scheme = text.substr(0, colon);
    const auto reversedClientId = getreversedClientId(infoDictionary());
    // URL schemes compare without regard to case.
    if (!reversedClientId || toLower(scheme) != toLower(*reversedClientId) || !m_isSigningIn)
        return;
    // Cleared before the library sees the URL, so a repeated redirect is ignored until a screen is
    // presented again.
    m_isSigningIn = false;
    auto url = Url::parse(text);
    if (url && m_library)
        m_library->handleURL(*url);
}

void GooglePlus::isAvailable(const TSRInvokedUrlCommand& command)
{
    sendPluginResult(TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus_OK, true), command);
}

void GooglePlus::login(const TSRInvokedUrlCommand& command)
{
    // Nothing is answered here: prepareLibrary() has already told the page of a failure, and a
    // started sign-in answers through didSignInForUser().
    if (prepareLibrary(command))
        m_library->signIn();
}

void GooglePlus::trySilentLogin(const TSRInvokedUrlCommand& command)
{
    if (prepareLibrary(command))
        m_library->restorePreviousSignIn();
}

void GooglePlus::logout(const TSRInvokedUrlCommand& command)
{
    // Without a library there is no sign-in to forget, and the page still gets its OK.
    if (m_library) {
        identifyClient();
        m_library->signOut();
    }
    // Sent for this command rather than through m_callbackId, which may belong to a login still
    // waiting for its answer.
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, "logged out"), command);
}

void GooglePlus::disconnect(const TSRInvokedUrlCommand& command)
{
    if (m_library) {
        identifyClient();
        m_library->disconnect();
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, "disconnected"), command);
}

void GooglePlus::share_unused(const TSRInvokedUrlCommand& command) { (void)command; }

bool GooglePlus::prepareLibrary(const TSRInvokedUrlCommand& command)
{
    // Must come before the checks, because sendToCallback() uses this id for the early errors too.
    // A later login or silent login replaces it.
    m_callbackId = command.callbackId();
    const Value options = command.argumentAtIndex(0, Value::object(), ValueClass::Dictionary);

    const auto reversedClientId = getreversedClientId(infoDictionary());
    if (!reversedClientId) {
        sendToCallback(TSRPluginResult::resultWithStatus(
            TSRCommandStatus_ERROR, "Could not find REVERSED_CLIENT_ID url scheme in app .plist"));
        return false;
    }
    if (!m_library) {
        sendToCallback(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "Google sign-in is not available on this system."));
        return false;
    }

    m_library->setDiscoveryURL(discoveryURL());
    // The bundle holds the client id with its dot-separated parts reversed; reversing them again
    // gives the id the library expects.
    m_library->setClientID(reverseUrlScheme(*reversedClientId));
    m_library->setLoginHint(textOption(options, "loginHint"));
    // The library is shared between calls, so what a call does not ask for is cleared
    // rather than left over from the call before.
    const auto webClientId = textOption(options, "webClientId");
    // A missing flag, or one truthValue() gives no answer for, counts as false in the next step.
    // The server client id is therefore passed on only when webClientId is a string and offline is
    // true.
    const auto offline = options.contains("offline") ? truthValue(options["offline"]) : std::nullopt;
    m_library->setServerClientID(webClientId && offline.value_or(false) ? webClientId : std::nullopt);
    m_library->setHostedDomain(textOption(options, "hostedDomain"));
    m_library->setPresentingViewController(viewController());
    // The aliasing constructor shares the plugin's ownership but points at its delegate base. The
    // library receives it as a weak_ptr, so this registration does not keep the plugin alive.
    m_library->setDelegate(std::shared_ptr<GoogleSignInDelegate>(shared_from_this(), this));
    const auto scopes = textOption(options, "scopes");
    m_library->setScopes(scopes ? std::optional(splitScopes(*scopes)) : std::nullopt);
    return true;
}

void GooglePlus::didSignInForUser(const std::optional<GoogleSignInUser>& user, const std::optional<GoogleSignInError>& error)
{
    // An error wins even if a user came with it, and an answer with neither is reported as a
    // failure, so *user below is reached only with a value.
    if (error || !user) {
        sendToCallback(TSRPluginResult::resultWithStatus(
            TSRCommandStatus_ERROR, error ? error->localizedDescription : std::string("The sign-in ended without a user.")));
        return;
    }
    sendToCallback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, resultDictionary(*user)));
}

void GooglePlus::presentSignInScreen(const std::shared_ptr<GoogleSignInScreen>& screen)
{
    // Raised before present(), so a redirect that follows the opening of the screen finds the flag
    // set.
    m_isSigningIn = true;
    if (screen)
        screen->present();
}

void GooglePlus::dismissSignInScreen(const std::shared_ptr<GoogleSignInScreen>& screen)
{
    if (screen)
        screen->dismiss();
}

std::optional<std::string> GooglePlus::getreversedClientId(const Value& infoDictionary)
{
    if (!infoDictionary.is_object())
        return std::nullopt;
    auto types = infoDictionary.find("CFBundleURLTypes");
    if (types == infoDictionary.end() || !types->is_array())
        return std::nullopt;
    for (const Value& type : *types) {
        if (!type.is_object())
            continue;
        auto name = type.find("CFBundleURLName");
        auto schemes = type.find("CFBundleURLSchemes");
        // An unsuitable entry is passed over instead of ending the search, so a later URL type of
        // the same name can still supply the scheme. The same holds when the first scheme is not a
        // string.
        if (name == type.end() || *name != "REVERSED_CLIENT_ID" || schemes == type.end() || !schemes->is_array()
            || schemes->empty())
            continue;
        if ((*schemes)[0].is_string())
            return (*schemes)[0].get<std::string>();
    }
    return std::nullopt;
}

std::string GooglePlus::reverseUrlScheme(const std::string& scheme)
{
    // Splits at each dot and joins the parts from the last to the first: "a.b.c" becomes the parts
    // a, b, c and then "c.b.a". A text without dots comes back unchanged, and reversing twice
    // restores the input.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = scheme.find('.', start);
        parts.push_back(scheme.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    std::string reversed;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (part != parts.rbegin())
            reversed += '.';
        reversed += *part;
    }
    return reversed;
}

Value GooglePlus::resultDictionary(const GoogleSignInUser& user)
{
    // A missing serverAuthCode goes out as an empty string, while the other missing fields go out
    // as null.
    return Value::object({
        { "email", textOrNull(user.email) },
        { "idToken", textOrNull(user.idToken) },
        { "serverAuthCode", user.serverAuthCode.value_or("") },
        { "accessToken", textOrNull(user.accessToken) },
        { "refreshToken", textOrNull(user.refreshToken) },
        { "userId", textOrNull(user.userID) },
        { "displayName", textOrNull(user.name) },
        { "givenName", textOrNull(user.givenName) },
        { "familyName", textOrNull(user.familyName) },
        { "imageUrl", textOrNull(user.imageURL(kImageDimension)) },
    });
}

std::string GooglePlus::discoveryURL() const
{
    if (auto delegate = commandDelegate()) {
        // The setting is looked up under the lower-cased preference name. An empty value counts as
        // unset and leads to the default.
        if (auto setting = delegate->settings().stringForKey(toLower(kDiscoveryPreference)); setting && !setting->empty())
            return *setting;
    }
    return kDefaultDiscoveryURL;
}

// Uses m_library without testing it, so callers must do that first. If the bundle names no
// reversed client id, the library keeps its previous configuration.
void GooglePlus::identifyClient()
{
    // A sign-out in a run that has not signed in yet must still know whose sign-in to
    // forget (and, for a disconnect, where to revoke it).
    if (auto reversedClientId = getreversedClientId(infoDictionary())) {
        m_library->setDiscoveryURL(discoveryURL());
        m_library->setClientID(reverseUrlScheme(*reversedClientId));
    }
}

const Value& GooglePlus::infoDictionary() const
{
    // The host's own bundle takes precedence; the main bundle serves when the plugin has no host.
    if (auto host = viewController())
        return host->bundle().infoDictionary();
    return Bundle::main().infoDictionary();
}

void GooglePlus::sendToCallback(const TSRPluginResult& result)
{
    // Without a command delegate there is no way back to the page, and the result is dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, m_callbackId);
}

} // namespace tsr
