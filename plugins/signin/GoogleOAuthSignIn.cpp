/*
 * Signs a user in through the browser with an authorization code and PKCE, or silently with a
 * stored refresh token. Both paths start a Flow, fetch tokens and meet in completeWithTokens,
 * which verifies the ID token, completes the profile and has a new refresh token stored before the
 * delegate is told. m_flow holds the latest flow, and answers for a flow that is no longer current
 * are dropped. The browser path pauses after its screen is presented and resumes when handleURL
 * receives the redirect. fail and succeed end a flow, while signOut and disconnect work outside
 * it.
 */
#include "plugins/signin/GoogleOAuthSignIn.h"

#include "base/Log.h"
#include "base/Text.h"
#include "plugins/http/HttpClient.h"
#include "plugins/signin/GooglePlus.h"
#include "plugins/signin/oidc/Base64Url.h"
#include "plugins/signin/oidc/OAuthHttp.h"
#include "plugins/signin/oidc/OpenIDProvider.h"
#include "plugins/signin/oidc/Pkce.h"
#include "plugins/signin/oidc/SignInError.h"

#include <algorithm>

namespace tsr {

using oidc::SignInErrorCode;
using oidc::signInError;

namespace {

std::optional<std::string> textMember(const Value& object, const char* name)
{
    // Missing, non-string and empty members all give nullopt, so a "name" of "" in the ID token
    // still counts as a gap that fillMissing can close.
    auto found = object.find(name);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// Fills what the first lacks from the second.
void fillMissing(std::optional<std::string>& field, const Value& profile, const char* name)
{
    if (!field)
        field = textMember(profile, name);
}

} // namespace

// One sign-in from its start to its answer, with everything it must match on its way back.
struct GoogleOAuthSignIn::Flow {
    // True from signIn, false from restorePreviousSignIn; it decides whether the ID token must
    // carry the nonce.
    bool interactive = false;
    // A copy taken at the start. Setters called while the flow runs affect the next flow, and
    // every step of this one sees the same client id and scopes.
    Configuration configuration;
    // Kept here because m_provider is replaced when the discovery URL changes.
    std::shared_ptr<oidc::OpenIDProvider> provider;
    // Sent with the authorization request and again with the code exchange, where it must be
    // identical; handleURL also matches incoming URLs against it.
    std::string redirectURI;
    std::string state;
    std::string nonce;
    // Stays in the application until exchangeCode sends it; the browser gets the challenge made
    // with it.
    std::string codeVerifier;
    // The delegate is handed this same object for presenting and for dismissing.
    std::shared_ptr<GoogleSignInScreen> screen;
    // True from the moment the screen is ready until the first matching redirect; handleURL takes
    // no URL outside that span.
    bool awaitingRedirect = false;
};

// The authorization page in the user's browser.
class GoogleOAuthSignIn::BrowserScreen final : public GoogleSignInScreen {
public:
    BrowserScreen(std::function<void(const Url&)> open, Url url)
        : m_open(std::move(open))
        , m_url(std::move(url))
    {
    }
    void present() override
    {
        // Calling an empty std::function would throw, so without an opener this does nothing.
        if (m_open)
            m_open(m_url);
    }
    // The browser stays the user's: its tab is theirs to close, and nothing of the
    // application's own is on screen.
    void dismiss() override { }

private:
    std::function<void(const Url&)> m_open;
    Url m_url;
};

// Wraps a step so that it runs only if this object still exists and the flow is current when the
// answer arrives; otherwise the answer is dropped. The locked pointer keeps the object alive
// during the call, even if the step leads to its owner letting go of it. The object must be owned
// by a shared_ptr, or weak_from_this is empty and no step would run.
template<typename Answer, typename Next>
auto GoogleOAuthSignIn::whileCurrent(const std::shared_ptr<Flow>& flow, Next next)
{
    return [weak = weak_from_this(), flow, next = std::move(next)](Answer answer) mutable {
        auto self = weak.lock();
        if (self && self->isCurrent(flow))
            next(*self, std::move(answer));
    };
}

// Builds on whileCurrent: an error ends the flow through fail, and the next step receives the bare
// value. Steps that must look at an error, or carry on after it, use whileCurrent directly.
template<typename T, typename Next>
auto GoogleOAuthSignIn::unlessFailed(const std::shared_ptr<Flow>& flow, Next next)
{
    return whileCurrent<Result<T>>(flow, [flow, next = std::move(next)](GoogleOAuthSignIn& self, Result<T> answer) mutable {
        if (!answer) {
            self.fail(flow, answer.error());
            return;
        }
        next(self, std::move(answer).value());
    });
}

GoogleOAuthSignIn::GoogleOAuthSignIn(Environment environment)
    : m_environment(std::move(environment))
{
}

GoogleOAuthSignIn::~GoogleOAuthSignIn() = default;

// The setters change m_configuration alone. signOut and disconnect read it as it stands at that
// moment, so they find the stored token only if the discovery URL and client id are still those of
// the sign-in.
void GoogleOAuthSignIn::setDiscoveryURL(const std::string& url) { m_configuration.discoveryURL = url; }
void GoogleOAuthSignIn::setClientID(const std::string& clientID) { m_configuration.clientID = clientID; }
void GoogleOAuthSignIn::setLoginHint(const std::optional<std::string>& loginHint) { m_configuration.loginHint = loginHint; }
void GoogleOAuthSignIn::setServerClientID(const std::optional<std::string>& serverClientID)
{
    m_configuration.serverClientID = serverClientID;
}
void GoogleOAuthSignIn::setHostedDomain(const std::optional<std::string>& hostedDomain) { m_configuration.hostedDomain = hostedDomain; }
// The authorization page opens in the browser, which is not shown from the host's window.
void GoogleOAuthSignIn::setPresentingViewController(std::weak_ptr<TSRHost> host) { m_presentingHost = std::move(host); }
void GoogleOAuthSignIn::setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) { m_delegate = std::move(delegate); }
void GoogleOAuthSignIn::setScopes(const std::optional<std::vector<std::string>>& scopes)
{
    // No scopes and an empty list mean the same: just the base scopes are requested.
    m_configuration.scopes = scopes.value_or(std::vector<std::string>());
}

std::string GoogleOAuthSignIn::redirectURIForClientID(const std::string& clientID)
{
    // The result is a scheme, a colon and a path, with no host; handleURL compares the scheme and
    // the path.
    return GooglePlus::reverseUrlScheme(clientID) + ":" + kRedirectPath;
}

// Makes the new flow current before anything is checked. fail relies on that to report an error
// such as a missing client id, and an earlier flow is superseded at the same moment.
std::shared_ptr<GoogleOAuthSignIn::Flow> GoogleOAuthSignIn::startFlow(bool interactive)
{
    auto flow = std::make_shared<Flow>();
    flow->interactive = interactive;
    flow->configuration = m_configuration;
    flow->provider = providerFor(m_configuration.discoveryURL);
    flow->redirectURI = redirectURIForClientID(m_configuration.clientID);
    m_flow = flow;
    return flow;
}

// Also creates m_http. The steps that post to the token endpoint use m_http without a test, which
// holds because startFlow comes through here first.
std::shared_ptr<oidc::OpenIDProvider> GoogleOAuthSignIn::providerFor(const std::string& discoveryURL)
{
    if (!m_http) {
        m_httpClient = std::make_shared<HttpClient>();
        m_http = std::make_shared<oidc::OAuthHttp>(m_httpClient);
    }
    if (!m_provider || m_provider->discoveryURL() != discoveryURL)
        m_provider = std::make_shared<oidc::OpenIDProvider>(discoveryURL, m_http);
    return m_provider;
}

SecretStore::Key GoogleOAuthSignIn::secretKey(const Configuration& configuration) const
{
    // Storing, looking up and clearing all use this key, so a token kept under one client id or
    // discovery URL is not found under another.
    return SecretStore::Key { m_environment.applicationID, configuration.discoveryURL, configuration.clientID };
}

void GoogleOAuthSignIn::signIn()
{
    auto flow = startFlow(true);
    if (flow->configuration.clientID.empty()) {
        fail(flow, signInError(SignInErrorCode::NotConfigured, "No OAuth client id was given for the sign-in."));
        return;
    }
    // The metadata passed to the step is not used; presentAuthorization reads it back from the
    // provider.
    flow->provider->load(unlessFailed<oidc::ProviderMetadata>(flow, [flow](GoogleOAuthSignIn& self, oidc::ProviderMetadata) {
        self.presentAuthorization(flow);
    }));
}

// Needs a provider whose load has succeeded, since the metadata is dereferenced without a test.
void GoogleOAuthSignIn::presentAuthorization(const std::shared_ptr<Flow>& flow)
{
    const auto& metadata = *flow->provider->metadata();
    const auto pkce = oidc::Pkce::generate();
    flow->state = oidc::randomURLSafeText();
    flow->nonce = oidc::randomURLSafeText();
    flow->codeVerifier = pkce.verifier;

    // Each extra scope is compared as a whole word thanks to the blanks around both sides: "mail"
    // is not mistaken for a part of "email", while a scope listed twice is added once.
    std::string scope = kBaseScopes;
    for (const auto& extra : flow->configuration.scopes) {
        // Blanks would split a scope in two; empty ones say nothing.
        if (extra.empty() || extra.find(' ') != std::string::npos || (" " + scope + " ").find(" " + extra + " ") != std::string::npos)
            continue;
        scope += " " + extra;
    }
    oidc::FormFields query {
        { "response_type", "code" },
        { "client_id", flow->configuration.clientID },
        { "redirect_uri", flow->redirectURI },
        { "scope", scope },
        { "state", flow->state },
        { "nonce", flow->nonce },
        { "code_challenge", pkce.challenge },
        { "code_challenge_method", oidc::Pkce::method },
    };
    if (flow->configuration.loginHint)
        query.emplace_back("login_hint", *flow->configuration.loginHint);
    // This shapes the request only. What enforces the domain is the check of the "hd" claim in
    // completeWithTokens.
    if (flow->configuration.hostedDomain)
        query.emplace_back("hd", *flow->configuration.hostedDomain);
    const std::string& endpoint = metadata.authorizationEndpoint;
    auto url = Url::parse(endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + oidc::formEncode(query));
    if (!url) {
        fail(flow, signInError(SignInErrorCode::InvalidResponse, "The provider's authorization address is not a valid URL."));
        return;
    }
    flow->screen = std::make_shared<BrowserScreen>(m_environment.openInBrowser, *url);
    // Set before the delegate is called, so that a redirect arriving from within that call is
    // already accepted.
    flow->awaitingRedirect = true;
    if (auto delegate = m_delegate.lock())
        delegate->presentSignInScreen(flow->screen);
}

// The result says whether the URL was meant for this sign-in, not whether the sign-in succeeded: a
// matching URL with an error or a wrong state ends the flow and still returns true. False leaves
// the URL to other handlers.
bool GoogleOAuthSignIn::handleURL(const Url& url)
{
    auto flow = m_flow;
    if (!flow || !flow->awaitingRedirect)
        return false;
    auto expected = Url::parse(flow->redirectURI);
    // Schemes are compared without regard to case, the path exactly. The query plays no part in
    // the match.
    if (!expected || toLower(url.scheme()) != toLower(expected->scheme()) || url.path() != expected->path())
        return false;
    // Cleared before the answer is read, so the same URL delivered twice does not redeem the code
    // twice.
    flow->awaitingRedirect = false;
    if (auto delegate = m_delegate.lock())
        delegate->dismissSignInScreen(flow->screen);

    auto fields = oidc::formDecode(url.query().value_or(""));
    if (!fields) {
        fail(flow, signInError(SignInErrorCode::InvalidResponse, "The sign-in response could not be read."));
        return true;
    }
    // Checked before the error and the code, so neither is believed when it comes from another
    // sign-in. A missing state is refused as well.
    if (oidc::formValue(*fields, "state") != flow->state) {
        fail(flow, signInError(SignInErrorCode::InvalidResponse, "The sign-in response does not answer this sign-in (state)."));
        return true;
    }
    if (auto error = oidc::formValue(*fields, "error")) {
        // This is OAuth's code for a refused consent and is reported as a cancellation; other
        // codes are passed on as provider errors, shortened for the message.
        if (*error == "access_denied")
            fail(flow, signInError(SignInErrorCode::Cancelled, "The user canceled the sign-in flow."));
        else
            fail(flow, signInError(SignInErrorCode::ProviderError, "The sign-in was refused by the provider: " + cutForLog(*error, 100)));
        return true;
    }
    auto code = oidc::formValue(*fields, "code");
    if (!code || code->empty()) {
        fail(flow, signInError(SignInErrorCode::InvalidResponse, "The sign-in response carries no authorization code."));
        return true;
    }
    exchangeCode(flow, *code);
    return true;
}

// The provider checks code_verifier against the challenge from the authorization request, so the
// code cannot be redeemed without this flow's verifier.
void GoogleOAuthSignIn::exchangeCode(const std::shared_ptr<Flow>& flow, const std::string& code)
{
    oidc::FormFields form {
        { "grant_type", "authorization_code" },
        { "code", code },
        { "redirect_uri", flow->redirectURI },
        { "client_id", flow->configuration.clientID },
        { "code_verifier", flow->codeVerifier },
    };
    // Google's extension for a code the application's server redeems: the token endpoint
    // answers it as "server_code" when asked with the server's client id as "audience".
    if (flow->configuration.serverClientID)
        form.emplace_back("audience", *flow->configuration.serverClientID);
    // There is no kept refresh token on this path, so one that arrives with the answer counts as
    // new and is stored.
    m_http->postForm(flow->provider->metadata()->tokenEndpoint, form, unlessFailed<Value>(flow, [flow](GoogleOAuthSignIn& self, Value tokens) {
        self.completeWithTokens(flow, std::move(tokens), std::nullopt);
    }));
}

void GoogleOAuthSignIn::restorePreviousSignIn()
{
    // The store is asked before the provider's metadata is loaded, so a user without a kept
    // sign-in gets the answer without that step.
    auto flow = startFlow(false);
    if (flow->configuration.clientID.empty()) {
        fail(flow, signInError(SignInErrorCode::NotConfigured, "No OAuth client id was given for the sign-in."));
        return;
    }
    if (!m_environment.secrets) {
        fail(flow, signInError(SignInErrorCode::SecretStore, "There is no secret store to restore a sign-in from."));
        return;
    }
    using Stored = std::optional<std::string>;
    m_environment.secrets->lookup(secretKey(flow->configuration), unlessFailed<Stored>(flow, [flow](GoogleOAuthSignIn& self, Stored stored) {
        // A lookup that fails has already ended the flow with its own error; an empty result is a
        // successful lookup that found nothing.
        if (!stored) {
            self.fail(flow, signInError(SignInErrorCode::NoPreviousSignIn, "The user has not signed in before or they have since signed out."));
            return;
        }
        flow->provider->load(self.unlessFailed<oidc::ProviderMetadata>(flow,
            [flow, refreshToken = *stored](GoogleOAuthSignIn& self, oidc::ProviderMetadata) { self.redeemRefreshToken(flow, refreshToken); }));
    }));
}

void GoogleOAuthSignIn::redeemRefreshToken(const std::shared_ptr<Flow>& flow, const std::string& refreshToken)
{
    oidc::FormFields form {
        { "grant_type", "refresh_token" },
        { "refresh_token", refreshToken },
        { "client_id", flow->configuration.clientID },
    };
    if (flow->configuration.serverClientID)
        form.emplace_back("audience", *flow->configuration.serverClientID);
    // Uses whileCurrent because one particular error needs more than fail: the stored token has to
    // go as well.
    m_http->postForm(flow->provider->metadata()->tokenEndpoint, form, whileCurrent<Result<Value>>(flow, [flow, refreshToken](GoogleOAuthSignIn& self, Result<Value> tokens) {
        if (!tokens) {
            const Error& error = tokens.error();
            if (error.details.is_object() && error.details.value("error", "") == "invalid_grant") {
                // The grant was revoked or has expired: the kept token is of no use any more.
                self.forgetLocally(flow->configuration);
                self.fail(flow, signInError(SignInErrorCode::NoPreviousSignIn, "The saved sign-in is no longer valid; the user needs to sign in again."));
                return;
            }
            // Other failures, such as an unreachable server, leave the stored token in place for a
            // later attempt.
            self.fail(flow, error);
            return;
        }
        // The token used here is passed on, because a refresh answer may come without a new one.
        self.completeWithTokens(flow, std::move(tokens).value(), refreshToken);
    }));
}

// The common end of both paths. keptRefreshToken is the token a restore was made with, and none
// after an interactive sign-in.
void GoogleOAuthSignIn::completeWithTokens(const std::shared_ptr<Flow>& flow, Value tokens, std::optional<std::string> keptRefreshToken)
{
    auto idToken = textMember(tokens, "id_token");
    if (!idToken) {
        fail(flow, signInError(SignInErrorCode::InvalidResponse, "The provider answered without an ID token."));
        return;
    }
    oidc::IdTokenExpectations expectations;
    expectations.clientId = flow->configuration.clientID;
    expectations.serverClientId = flow->configuration.serverClientID;
    // Tokens from a refresh answer no authorization request and carry no nonce.
    if (flow->interactive)
        expectations.nonce = flow->nonce;
    flow->provider->verifyIdToken(*idToken, expectations,
        unlessFailed<Value>(flow, [flow, tokens = std::move(tokens), idToken = *idToken, keptRefreshToken](GoogleOAuthSignIn& self, Value claims) {
            const auto& hostedDomain = flow->configuration.hostedDomain;
            // An account without an "hd" claim gives nullopt, which differs from the wanted domain
            // and is refused. An unset or empty domain turns the check off. It runs before a new
            // refresh token is stored.
            if (hostedDomain && !hostedDomain->empty() && textMember(claims, "hd") != hostedDomain) {
                self.fail(flow, signInError(SignInErrorCode::InvalidResponse, "The account does not belong to the domain " + *hostedDomain + "."));
                return;
            }
            GoogleSignInUser user;
            user.userID = textMember(claims, "sub");
            user.email = textMember(claims, "email");
            user.name = textMember(claims, "name");
            user.givenName = textMember(claims, "given_name");
            user.familyName = textMember(claims, "family_name");
            user.pictureURL = textMember(claims, "picture");
            user.idToken = idToken;
            user.accessToken = textMember(tokens, "access_token");
            const auto newRefreshToken = textMember(tokens, "refresh_token");
            user.refreshToken = newRefreshToken ? newRefreshToken : keptRefreshToken;
            if (flow->configuration.serverClientID)
                user.serverAuthCode = textMember(tokens, "server_code");
            // Avoids writing what is already stored. A first sign-in that brings "r1" stores it; a
            // restore with "r1" that gets no token or "r1" again stores nothing; one that gets
            // "r2" stores "r2".
            const bool storeRefreshToken = newRefreshToken && newRefreshToken != keptRefreshToken;

            const auto& userinfo = flow->provider->metadata()->userinfoEndpoint;
            // Only a missing e-mail or name is worth another request; a missing picture or given
            // name alone is not. Without an endpoint or an access token the user is reported as
            // is.
            if ((user.email && user.name) || !userinfo || !user.accessToken) {
                self.completeWithProfile(flow, std::move(user), storeRefreshToken);
                return;
            }
            // The ID token lacks part of the profile: the userinfo endpoint has all of it.
            self.m_http->getJSON(*userinfo, user.accessToken,
                self.whileCurrent<Result<Value>>(flow, [flow, user, storeRefreshToken](GoogleOAuthSignIn& self, Result<Value> profile) mutable {
                // Neither a failed request nor another user's profile ends the sign-in; the user
                // keeps what the ID token gave. The subjects must match, or one account's address
                // could be attached to another's identifier.
                if (!profile)
                    logf("GooglePlus: the user's profile could not be read: {}", profile.error().message);
                else if (textMember(*profile, "sub") != user.userID)
                    logLine("GooglePlus: the profile from the userinfo endpoint is another user's; it was ignored");
                else {
                    // Only gaps are filled, so claims from the verified ID token take precedence
                    // over the profile.
                    fillMissing(user.email, *profile, "email");
                    fillMissing(user.name, *profile, "name");
                    fillMissing(user.givenName, *profile, "given_name");
                    fillMissing(user.familyName, *profile, "family_name");
                    fillMissing(user.pictureURL, *profile, "picture");
                }
                // Reached in all three cases above; without it the flow would stay open and the
                // delegate would wait.
                self.completeWithProfile(flow, std::move(user), storeRefreshToken);
            }));
        }));
}

// storeRefreshToken may be true only when user.refreshToken is set, since the token is
// dereferenced below; completeWithTokens derives both from the same new token.
void GoogleOAuthSignIn::completeWithProfile(const std::shared_ptr<Flow>& flow, GoogleSignInUser user, bool storeRefreshToken)
{
    if (!storeRefreshToken || !m_environment.secrets) {
        if (storeRefreshToken)
            logLine("GooglePlus: no secret store; the sign-in will not be restored silently");
        succeed(flow, user);
        return;
    }
    const std::string label = m_environment.applicationName + ": Google sign-in";
    // The delegate is told after the store has answered, so a restore started from its callback
    // can find the token. If another flow takes over meanwhile, the store request still stands but
    // this sign-in is not reported.
    m_environment.secrets->store(secretKey(flow->configuration), label, *user.refreshToken,
        whileCurrent<Result<void>>(flow, [flow, user](GoogleOAuthSignIn& self, Result<void> stored) {
            // The sign-in itself succeeded; only its silent restoration later is lost.
            if (!stored)
                logf("GooglePlus: the sign-in could not be kept for silent sign-in: {}", stored.error().message);
            self.succeed(flow, user);
        }));
}

void GoogleOAuthSignIn::fail(const std::shared_ptr<Flow>& flow, const Error& error)
{
    if (!isCurrent(flow))
        return;
    // Reset before the delegate is called, so that a sign-in it starts from the callback is not
    // wiped out afterwards. m_currentUser is left alone: a failed attempt does not by itself sign
    // out the earlier user.
    m_flow.reset();
    logf("GooglePlus: sign-in failed: {}", error.message);
    if (auto delegate = m_delegate.lock())
        delegate->didSignInForUser(std::nullopt, GoogleSignInError { error.code, error.message });
}

void GoogleOAuthSignIn::succeed(const std::shared_ptr<Flow>& flow, const GoogleSignInUser& user)
{
    if (!isCurrent(flow))
        return;
    m_flow.reset();
    // Set before the delegate hears of it, so code it runs in the callback already works with the
    // new user.
    m_currentUser = user;
    if (auto delegate = m_delegate.lock())
        delegate->didSignInForUser(user, std::nullopt);
}

// Takes the configuration as a parameter because a flow's copy can differ from m_configuration by
// now. m_flow is not touched, so redeemRefreshToken can still report its failure afterwards.
void GoogleOAuthSignIn::forgetLocally(const Configuration& configuration)
{
    m_currentUser.reset();
    // Without a client id nothing was stored, as both sign-in paths refuse to start with an empty
    // one.
    if (!m_environment.secrets || configuration.clientID.empty())
        return;
    m_environment.secrets->clear(secretKey(configuration), [](Result<void> cleared) {
        if (!cleared)
            logf("GooglePlus: the kept sign-in could not be removed: {}", cleared.error().message);
    });
}

// Works on this device alone: the provider is not told and the grant stays valid. Revoking it is
// what disconnect is for.
void GoogleOAuthSignIn::signOut() { forgetLocally(m_configuration); }

// Drops the local sign-in without waiting for the provider; whether the revocation worked is only
// logged.
void GoogleOAuthSignIn::disconnect()
{
    const Configuration configuration = m_configuration;
    std::optional<std::string> token;
    // Read before forgetLocally clears m_currentUser. The refresh token is preferred, with the
    // access token as the fallback.
    if (m_currentUser)
        token = m_currentUser->refreshToken ? m_currentUser->refreshToken : m_currentUser->accessToken;
    if (configuration.clientID.empty() || configuration.discoveryURL.empty()) {
        forgetLocally(configuration);
        logLine("GooglePlus: nothing to revoke: no sign-in was configured");
        return;
    }
    auto provider = providerFor(configuration.discoveryURL);
    std::weak_ptr<GoogleOAuthSignIn> weak = weak_from_this();
    // Independent of m_flow, so a sign-in started right after does not stop the revocation. The
    // metadata is loaded first because this may be the first use of the provider in this run.
    auto revoke = [weak, provider](const std::string& token) {
        provider->load([weak, provider, token](Result<oidc::ProviderMetadata> metadata) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!metadata || !metadata->revocationEndpoint) {
                logf("GooglePlus: the grant could not be revoked: {}",
                    metadata ? std::string("the provider has no revocation endpoint") : metadata.error().message);
                return;
            }
            self->m_http->postForm(*metadata->revocationEndpoint, { { "token", token } }, [](Result<Value> answer) {
                if (answer)
                    logLine("GooglePlus: the grant was revoked");
                else
                    logf("GooglePlus: the grant could not be revoked: {}", answer.error().message);
            });
        });
    };
    // With a token in memory the store need not be asked, and without a store there is nowhere
    // else to look. The remaining case, a store but no token in memory, continues below.
    if (token || !m_environment.secrets) {
        forgetLocally(configuration);
        if (token)
            revoke(*token);
        else
            logLine("GooglePlus: nothing to revoke: no user is signed in");
        return;
    }
    // Signed in in an earlier run: the kept refresh token is what to revoke. The removal
    // is queued right behind the lookup, so the lookup still finds the token and no later
    // silent sign-in can.
    m_environment.secrets->lookup(secretKey(configuration), [revoke](Result<std::optional<std::string>> stored) {
        // The first test is for a lookup that failed, the second for one that found no token.
        if (stored && *stored)
            revoke(**stored);
        else
            logLine("GooglePlus: nothing to revoke: no user is signed in");
    });
    forgetLocally(configuration);
}

} // namespace tsr
