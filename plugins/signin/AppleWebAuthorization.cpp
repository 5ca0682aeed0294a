/*
 * Runs one web sign-in at a time as a chain of callbacks: load the provider's metadata, open the
 * authorization page in the window, check the fields that come back, verify the ID token and build
 * the credential. A shared Request carries what one step leaves for a later one, and m_request
 * names the current one. Callbacks hold the object weakly and stop when their request is no longer
 * m_request, so a replaced sign-in ends silently wherever it stands. Success and failure alike
 * leave through finish.
 */
#include "plugins/signin/AppleWebAuthorization.h"

#include "base/Dispatcher.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "plugins/http/HttpClient.h"
#include "plugins/signin/SignInWindow.h"
#include "plugins/signin/oidc/Base64Url.h"
#include "plugins/signin/oidc/OAuthHttp.h"
#include "plugins/signin/oidc/OpenIDProvider.h"
#include "plugins/signin/oidc/SignInError.h"

namespace tsr {

namespace Code = AppleAuthorizationErrorCode;
using oidc::SignInErrorCode;

namespace {

AppleAuthorizationError authorizationError(long code, std::string description, std::optional<std::string> reason = std::nullopt)
{
    return AppleAuthorizationError { code, std::move(description), std::move(reason) };
}

// The sign-in's own errors, in Apple's numbering: a closed window is a cancellation, a
// response that fails a check is an invalid response, everything else a failure.
AppleAuthorizationError fromSignInError(const Error& error)
{
    // Codes without a case of their own, such as ProviderError, take the default and become
    // Failed. The original message is kept as the reason in all four branches.
    switch (oidc::signInErrorCode(error)) {
    case SignInErrorCode::Cancelled:
        return authorizationError(Code::Canceled, "The user canceled the sign-in.", error.message);
    case SignInErrorCode::InvalidResponse:
        return authorizationError(Code::InvalidResponse, "Apple's answer to the sign-in was refused.", error.message);
    case SignInErrorCode::NotConfigured:
        return authorizationError(Code::Failed, "Sign in with Apple is not set up for this application.", error.message);
    default:
        return authorizationError(Code::Failed, "The sign-in with Apple failed.", error.message);
    }
}

std::optional<std::string> textMember(const Value& object, const char* name)
{
    // A missing member, one that is not a string and an empty string all give nullopt, so
    // {"email":""} reads the same as {} and callers need one test only.
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(name);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// Copies the characters as they are; a token stays in its encoded text form and is not decoded.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

// Held by shared_ptr because m_request and the pending callbacks share it: a replaced request
// stays valid until the last callback that captured it is gone.
struct AppleWebAuthorization::Request {
    AppleIDRequest request;
    AppleSignInSettings settings;
    Completion completion;
    std::shared_ptr<oidc::OpenIDProvider> provider;
    // Generated for the exchange with Apple and compared when the answer arrives. It is distinct
    // from request.state, the application's own text, which is not sent but copied into the
    // credential.
    std::string state;
    // Sent with the authorization request and expected again inside the ID token, which ties the
    // token to this request.
    std::string nonce;
};

AppleWebAuthorization::AppleWebAuthorization(std::shared_ptr<SignInWindow> window)
    : m_window(std::move(window))
{
}

AppleWebAuthorization::~AppleWebAuthorization()
{
    // The window is shared with its owner, so it is closed only when a sign-in of this object is
    // still under way.
    if (m_request && m_window)
        m_window->close();
}

std::shared_ptr<oidc::OpenIDProvider> AppleWebAuthorization::providerFor(const std::string& discoveryURL)
{
    if (!m_http) {
        m_httpClient = std::make_shared<HttpClient>();
        m_http = std::make_shared<oidc::OAuthHttp>(m_httpClient);
    }
    // One provider is reused while the discovery URL stays the same. A request under way keeps its
    // own pointer, so replacing m_provider here does not pull the provider from under it.
    if (!m_provider || m_provider->discoveryURL() != discoveryURL)
        m_provider = std::make_shared<oidc::OpenIDProvider>(discoveryURL, m_http);
    return m_provider;
}

void AppleWebAuthorization::performRequest(const AppleIDRequest& appleRequest, const AppleSignInSettings& settings, Completion completion)
{
    // A request made while another runs replaces it; the earlier one is never answered.
    if (m_request && m_window)
        m_window->close();
    auto request = std::make_shared<Request>();
    request->request = appleRequest;
    request->settings = settings;
    request->completion = std::move(completion);
    // Must come before the checks below: finish ignores a request that is not m_request, so their
    // errors would otherwise go unanswered.
    m_request = request;

    auto redirect = Url::parse(settings.redirectURI);
    // Both http and https are accepted, but a host is required. A custom scheme such as myapp:
    // counts as not set up.
    const bool redirectUsable = redirect && (redirect->scheme() == "https" || redirect->scheme() == "http") && redirect->hasHost();
    if (settings.servicesID.empty() || !redirectUsable) {
        finish(request,
            authorizationError(Code::Failed, "Sign in with Apple is not set up for this application.",
                "config.xml needs the preferences AppleSignInServicesId (the Services ID registered with Apple) and "
                "AppleSignInRedirectURI (one of its return URLs, an https address)."));
        return;
    }
    if (!m_window) {
        finish(request, authorizationError(Code::NotHandled, "Sign in with Apple is not available on this system.",
                            "There is no window to sign in in."));
        return;
    }
    request->provider = providerFor(settings.discoveryURL);
    std::weak_ptr<AppleWebAuthorization> weak = weak_from_this();
    // Making the window and its web view takes the main thread a while; the page's call
    // returns first.
    Dispatcher::shared().dispatchMain([weak, request] {
        // The request may have been replaced, or this object destroyed, while the task waited in
        // the queue.
        auto self = weak.lock();
        if (!self || self->m_request != request)
            return;
        request->provider->load([weak, request](Result<oidc::ProviderMetadata> metadata) {
            auto self = weak.lock();
            if (!self || self->m_request != request)
                return;
            if (!metadata) {
                self->finish(request, fromSignInError(metadata.error()));
                return;
            }
            self->authorize(request);
        });
    });
}

// Needs a provider whose load has succeeded, since the metadata is dereferenced without a test,
// and a window, which performRequest has checked for.
void AppleWebAuthorization::authorize(const std::shared_ptr<Request>& request)
{
    request->state = oidc::randomURLSafeText();
    request->nonce = oidc::randomURLSafeText();
    std::string scope;
    for (AppleIDScope requested : request->request.requestedScopes) {
        const char* name = requested == AppleIDScope::FullName ? "name" : "email";
        // The blanks on both sides make this a comparison of whole words. Email, FullName, Email
        // gives "email", then "email name", and the third is skipped because " email name "
        // already contains " email ".
        if ((" " + scope + " ").find(std::string(" ") + name + " ") != std::string::npos)
            continue;
        scope += scope.empty() ? name : std::string(" ") + name;
    }
    // Apple posts its answer when the name or e-mail is asked for, and then only.
    oidc::FormFields query {
        { "response_type", "code id_token" },
        { "response_mode", scope.empty() ? "fragment" : "form_post" },
        { "client_id", request->settings.servicesID },
        { "redirect_uri", request->settings.redirectURI },
        { "state", request->state },
        { "nonce", request->nonce },
    };
    if (!scope.empty())
        query.emplace_back("scope", scope);
    const std::string& endpoint = request->provider->metadata()->authorizationEndpoint;
    // An endpoint that already has a query is continued with "&"; otherwise "?" starts one.
    auto url = Url::parse(endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + oidc::formEncode(query));
    auto redirect = Url::parse(request->settings.redirectURI);
    if (!url || !redirect) {
        finish(request, authorizationError(Code::Failed, "The sign-in with Apple failed.", "Apple's authorization address is not a valid URL."));
        return;
    }
    std::weak_ptr<AppleWebAuthorization> weak = weak_from_this();
    m_window->open(*url, *redirect, [weak, request](Result<oidc::FormFields> fields) {
        auto self = weak.lock();
        if (!self || self->m_request != request)
            return;
        if (!fields) {
            self->finish(request, fromSignInError(fields.error()));
            return;
        }
        self->finishWithFields(request, fields.value());
    });
}

void AppleWebAuthorization::finishWithFields(const std::shared_ptr<Request>& request, const oidc::FormFields& fields)
{
    // Compared before any other field is read, so that neither an error nor a code from another
    // sign-in is taken for this one's. An answer without a state differs too and is refused.
    if (oidc::formValue(fields, "state") != request->state) {
        finish(request, authorizationError(Code::InvalidResponse, "Apple's answer to the sign-in was refused.",
                            "The answer does not belong to this sign-in (state)."));
        return;
    }
    if (auto error = oidc::formValue(fields, "error")) {
        if (*error == "user_cancelled_authorize")
            finish(request, authorizationError(Code::Canceled, "The user canceled the sign-in."));
        else
            finish(request, authorizationError(Code::Failed, "Apple refused the sign-in.", "Apple answered " + cutForLog(*error, 100) + "."));
        return;
    }
    const auto code = oidc::formValue(fields, "code");
    const auto idToken = oidc::formValue(fields, "id_token");
    // The request asked for "code id_token", so both must be there; an empty value counts as
    // missing.
    if (!code || code->empty() || !idToken || idToken->empty()) {
        finish(request, authorizationError(Code::InvalidResponse, "Apple's answer to the sign-in was refused.",
                            "The answer lacks the authorization code or the identity token."));
        return;
    }
    oidc::IdTokenExpectations expectations;
    expectations.clientId = request->settings.servicesID;
    expectations.nonce = request->nonce;
    // Copied, like the code and the token below, because verification answers later, when the
    // fields passed in by reference may be gone.
    const auto userField = oidc::formValue(fields, "user");
    std::weak_ptr<AppleWebAuthorization> weak = weak_from_this();
    request->provider->verifyIdToken(*idToken, expectations,
        [weak, request, code = *code, idToken = *idToken, userField](Result<Value> claims) {
            auto self = weak.lock();
            if (!self || self->m_request != request)
                return;
            if (!claims) {
                self->finish(request, fromSignInError(claims.error()));
                return;
            }
            AppleIDCredential credential;
            credential.user = textMember(*claims, "sub");
            credential.state = request->request.state;
            credential.identityToken = bytesOf(idToken);
            credential.authorizationCode = bytesOf(code);
            if (userField) {
                auto user = parseUserField(*userField);
                credential.fullName = user.name;
                credential.email = user.email;
            }
            // The posted address wins and the token's claim fills in. When an answer has no user
            // field, the e-mail can still come from the token while fullName stays unset.
            if (!credential.email)
                credential.email = textMember(*claims, "email");
            self->finish(request, credential);
        });
}

void AppleWebAuthorization::finish(const std::shared_ptr<Request>& request, const Outcome& outcome)
{
    // The first answer resets m_request, so a second one for the same request stops here and the
    // completion is not called twice.
    if (m_request != request)
        return;
    // Cleared before the completion can run, so a request started from inside it does not find
    // this one still running and close the window.
    m_request.reset();
    // Completions run on a later turn of the loop, also for answers known at once.
    Dispatcher::shared().dispatchMain([completion = request->completion, outcome] { completion(outcome); });
}

AppleWebAuthorization::FirstAuthorizationUser AppleWebAuthorization::parseUserField(const std::string& json)
{
    FirstAuthorizationUser user;
    // The field arrives through the sign-in window's page, so it is read like page input.
    const Value value = readPageJson(json).value_or(Value());
    // Text that could not be parsed ends here as well. The sign-in goes on without the name and
    // the posted e-mail instead of failing.
    if (!value.is_object()) {
        logLine("SignInWithApple: the user field of Apple's answer is not a JSON object; it was ignored");
        return user;
    }
    user.email = textMember(value, "email");
    auto name = value.find("name");
    if (name != value.end() && name->is_object()) {
        PersonNameComponents components;
        components.givenName = textMember(*name, "firstName");
        components.middleName = textMember(*name, "middleName");
        components.familyName = textMember(*name, "lastName");
        // An empty name object leaves the name unset, so callers do not get a name with no parts.
        // {"name":{"firstName":"Mia","lastName":""}} sets givenName alone.
        if (components.givenName || components.middleName || components.familyName)
            user.name = std::move(components);
    }
    return user;
}

} // namespace tsr
