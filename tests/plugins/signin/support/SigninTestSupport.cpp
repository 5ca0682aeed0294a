#include "SigninTestSupport.h"

#include "base/NotificationCenter.h"
#include "base/Value.h"
#include "core/TSRPlugin.h"
#include "plugins/signin/oidc/SignInError.h"

#include <httplib.h>
#include <regex>

namespace tsr::signin_testing {

namespace {

std::string htmlUnescape(std::string text)
{
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>> {
             { "&quot;", "\"" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" } }) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + character.size()))
            text.replace(at, entity.size(), character);
    }
    return text;
}

// A GET of a loopback URL without following redirects.
httplib::Result fetch(const Url& url)
{
    httplib::Client client(url.host(), url.port().value_or(80));
    client.set_follow_location(false);
    std::string target = url.encodedPath().empty() ? "/" : url.encodedPath();
    if (url.query())
        target += "?" + *url.query();
    return client.Get(target);
}

} // namespace

GLibDispatcher& testDispatcher()
{
    static GLibDispatcher dispatcher;
    static bool installed = (Dispatcher::setShared(&dispatcher), true);
    (void)installed;
    return dispatcher;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) { return testDispatcher().runUntil(done, timeout); }

void MemorySecretStore::store(const Key& key, const std::string&, const std::string& secret, StoreCompletion completion)
{
    m_calls.push_back("store");
    if (!m_broken)
        m_secrets[name(key)] = secret;
    const bool broken = m_broken;
    testDispatcher().dispatchMain([completion, broken] {
        completion(broken ? Result<void>(oidc::signInError(oidc::SignInErrorCode::SecretStore, "The store is broken.")) : Result<void>());
    });
}

void MemorySecretStore::lookup(const Key& key, LookupCompletion completion)
{
    m_calls.push_back("lookup");
    std::optional<std::string> found;
    if (auto entry = m_secrets.find(name(key)); entry != m_secrets.end())
        found = entry->second;
    const bool broken = m_broken;
    testDispatcher().dispatchMain([completion, found, broken] {
        if (broken)
            completion(oidc::signInError(oidc::SignInErrorCode::SecretStore, "The store is broken."));
        else
            completion(found);
    });
}

void MemorySecretStore::clear(const Key& key, StoreCompletion completion)
{
    m_calls.push_back("clear");
    if (!m_broken)
        m_secrets.erase(name(key));
    testDispatcher().dispatchMain([completion] { completion({}); });
}

std::map<std::string, std::string> MemorySecretStore::contents() const { return m_secrets; }

AutomatedBrowser::AutomatedBrowser(std::function<void(const Url&)> deliver)
    : m_deliver(std::move(deliver))
{
}

void AutomatedBrowser::open(const Url& url)
{
    m_opened.push_back(url.absoluteString());
    if (!m_follows)
        return;
    auto answer = fetch(url);
    if (!answer || answer->status != 302)
        return;
    auto location = Url::parse(answer->get_header_value("Location"));
    if (!location)
        return;
    // The desktop starts the application's handler for the scheme after the browser has
    // finished with the page: a later turn of the loop.
    testDispatcher().dispatchMain([deliver = m_deliver, redirect = *location] { deliver(redirect); });
}

void postIncomingURL(const Url& url)
{
    auto& center = NotificationCenter::defaultCenter();
    center.post(TSRPluginHandleOpenURLNotification, url);
    center.post(TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, Value::object({ { "url", url.absoluteString() } }));
}

void AutomatedSignInWindow::open(const Url& authorizationURL, const Url& redirectURI, Completion completion)
{
    opened.push_back(authorizationURL.absoluteString());
    Result<oidc::FormFields> outcome = oidc::signInError(oidc::SignInErrorCode::Network, "The sign-in page could not be loaded.");
    if (userCloses) {
        outcome = oidc::signInError(oidc::SignInErrorCode::Cancelled, "The user closed the sign-in window.");
    } else if (auto answer = fetch(authorizationURL); answer && answer->status == 302) {
        auto location = Url::parse(answer->get_header_value("Location"));
        if (location && isRedirectTarget(*location, redirectURI)) {
            auto fields = oidc::formDecode(location->fragment().value_or(location->query().value_or("")));
            if (fields)
                outcome = *fields;
        }
    } else if (answer && answer->status == 200) {
        static const std::regex form(R"re(<form method="post" action="([^"]*)">)re");
        static const std::regex input(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)">)re");
        std::smatch match;
        auto redirect = std::regex_search(answer->body, match, form) ? Url::parse(htmlUnescape(match[1])) : std::nullopt;
        if (redirect && isRedirectTarget(*redirect, redirectURI)) {
            oidc::FormFields fields;
            for (auto it = std::sregex_iterator(answer->body.begin(), answer->body.end(), input); it != std::sregex_iterator(); ++it)
                fields.emplace_back(htmlUnescape((*it)[1]), htmlUnescape((*it)[2]));
            outcome = fields;
        }
    }
    testDispatcher().dispatchMain([completion = std::move(completion), outcome]() mutable { completion(std::move(outcome)); });
}

void AutomatedSignInWindow::close() { ++closes; }

} // namespace tsr::signin_testing
