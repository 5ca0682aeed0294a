/*
 * Stands in for the outside world of a sign-in: the main loop, the secret store, the browser and
 * the sign-in window. Browser and window both load the authorization page with fetch(), a real
 * HTTP request that blocks the test thread, then read the redirect or form by hand. Store, browser
 * and window hand back their results through testDispatcher(), never from inside the call, so a
 * test must turn the loop, usually with runUntil(), before it sees them.
 */
#include "SigninTestSupport.h"

#include "base/NotificationCenter.h"
#include "base/Value.h"
#include "core/TSRPlugin.h"
#include "plugins/signin/oidc/SignInError.h"

#include "base/Owned.h"
#include "base/Text.h"

#include <strings.h>
#include <regex>

namespace tsr::signin_testing {

namespace {

// "&amp;" is replaced last, so "&amp;lt;" becomes the text "&lt;" and not "<". Each search resumes
// after the inserted character, which keeps "&amp;amp;" from shrinking twice.
std::string htmlUnescape(std::string text)
{
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>> {
             { "&quot;", "\"" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" } }) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + character.size()))
            text.replace(at, entity.size(), character);
    }
    return text;
}

struct Fetched {
    long status = 0;
    std::string location;
    std::string body;
};

// A GET without following redirects, as a browser's first request for the page. (The
// Location field is read as sent: HTTP libraries that decode it would lose the escapes in
// the redirect's query.)
std::optional<Fetched> fetch(const Url& url)
{
    CurlEasyPtr easy(curl_easy_init());
    Fetched fetched;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.absoluteString().c_str());
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &fetched.body);
    // The unary plus turns the lambda into a plain function pointer, which curl's variadic setter
    // needs. Returning any count other than the one received would abort the transfer.
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &fetched.location);
    // curl passes one whole header line per call. The name is compared without regard to case, and
    // what follows its nine characters, "location:", is trimmed and kept.
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        std::string line(data, size * count);
        if (line.size() > 9 && strncasecmp(line.c_str(), "location:", 9) == 0)
            *static_cast<std::string*>(out) = std::string(trimmed(line.substr(9), kWhitespace));
        return size * count;
    });
    // Only a transport failure gives nullopt; an HTTP error such as 404 comes back as a normal
    // answer with its status.
    if (curl_easy_perform(easy.get()) != CURLE_OK)
        return std::nullopt;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &fetched.status);
    return fetched;
}

} // namespace

GLibDispatcher& testDispatcher()
{
    static GLibDispatcher dispatcher;
    // A static initializer runs once, so the dispatcher is installed as the shared one on the
    // first call only, after it has been constructed.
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
    // The flag is copied now, so a setBroken() made before the loop turns does not change this
    // answer, and the queued work never touches the store.
    const bool broken = m_broken;
    testDispatcher().dispatchMain([completion, broken] {
        completion(broken ? Result<void>(oidc::signInError(oidc::SignInErrorCode::SecretStore, "The store is broken.")) : Result<void>());
    });
}

void MemorySecretStore::lookup(const Key& key, LookupCompletion completion)
{
    m_calls.push_back("lookup");
    // An unknown key is no error: the completion receives an empty optional.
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
    // Anything but a redirect, such as an error page or a page waiting for a click, delivers
    // nothing, and the application goes on waiting.
    if (!answer || answer->status != 302)
        return;
    auto location = Url::parse(answer->location);
    if (!location)
        return;
    // The desktop starts the application's handler for the scheme after the browser has
    // finished with the page: a later turn of the loop.
    testDispatcher().dispatchMain([deliver = m_deliver, redirect = *location] { deliver(redirect); });
}

void postIncomingURL(const Url& url)
{
    // The two notifications carry different payloads: the first the Url itself, the second a
    // dictionary with its text under "url".
    auto& center = NotificationCenter::defaultCenter();
    center.post(TSRPluginHandleOpenURLNotification, url);
    center.post(TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, Value::object({ { "url", url.absoluteString() } }));
}

void AutomatedSignInWindow::open(const Url& authorizationURL, const Url& redirectURI, Completion completion)
{
    opened.push_back(authorizationURL.absoluteString());
    // The network error is the starting value: a failed fetch, a redirect to another address or an
    // unreadable page all leave it in place.
    Result<oidc::FormFields> outcome = oidc::signInError(oidc::SignInErrorCode::Network, "The sign-in page could not be loaded.");
    if (userCloses) {
        outcome = oidc::signInError(oidc::SignInErrorCode::Cancelled, "The user closed the sign-in window.");
    } else if (auto answer = fetch(authorizationURL); answer && answer->status == 302) {
        auto location = Url::parse(answer->location);
        if (location && isRedirectTarget(*location, redirectURI)) {
            // A fragment wins over a query, and having neither decodes an empty text. For
            // "#code=a&state=b" the fields are code=a and state=b.
            auto fields = oidc::formDecode(location->fragment().value_or(location->query().value_or("")));
            if (fields)
                outcome = *fields;
        }
    } else if (answer && answer->status == 200) {
        // The patterns expect exactly this attribute order and double quotes; a page whose form
        // tag is written differently ends as the network error.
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
    // Only a successful answer can be altered; errors pass through as they are.
    if (outcome && alter)
        alter(outcome.value());
    testDispatcher().dispatchMain([completion = std::move(completion), outcome]() mutable { completion(std::move(outcome)); });
}

void AutomatedSignInWindow::close() { ++closes; }

} // namespace tsr::signin_testing
