/*
 * Carries an opened URL from the notification center into the page as a script. Two observers feed
 * it, one for URLs and one for page loads, and whichever comes second triggers the script. After
 * the first load m_pageLoaded stays true, so later URLs run at once. The URL enters the script
 * only through javaScriptStringLiteral(), which keeps its text from being read as code.
 */
#include "host/TSRHandleOpenURL.h"

#include "core/TSRWebViewEngineProtocol.h"

namespace tsr {

TSRHandleOpenURL::TSRHandleOpenURL(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRPlugin(std::move(engine))
{
}

void TSRHandleOpenURL::pluginInitialize()
{
    auto& center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(TSRPluginHandleOpenURLNotification, [this](const Notification& note) {
        // The pointer form of any_cast gives null for a payload of another type, so such a
        // notification is ignored instead of throwing.
        if (const Url* url = std::any_cast<Url>(&note.object))
            applicationLaunchedWithUrl(*url);
    }));
    m_observers.push_back(
        center.addObserver(TSRPageDidLoadNotification, [this](const Notification&) { applicationPageDidLoad(); }));
}

void TSRHandleOpenURL::applicationLaunchedWithUrl(const Url& url)
{
    // If A and then B arrive before the first load, B overwrites A and only B is run. Clearing
    // m_url after use keeps the next page load from running it again.
    m_url = url;
    if (m_pageLoaded) {
        processOpenUrl(*m_url, true);
        m_url.reset();
    }
}

void TSRHandleOpenURL::applicationPageDidLoad()
{
    m_pageLoaded = true;
    if (m_url) {
        processOpenUrl(*m_url, true);
        m_url.reset();
    }
}

void TSRHandleOpenURL::processOpenUrl(const Url& url, bool pageLoaded)
{
    (void)pageLoaded;
    if (auto engine = webViewEngine())
        engine->evaluateJavaScript(openURLScript(url), nullptr);
}

std::string TSRHandleOpenURL::openURLScript(const Url& url)
{
    // The typeof test runs when the event fires, so the page may define handleOpenURL late, or not
    // at all without an error.
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
           "handleOpenURL("
        + javaScriptStringLiteral(url.absoluteString()) + ");}});";
}

std::string TSRHandleOpenURL::javaScriptStringLiteral(std::string_view text)
{
    // JSON's string syntax is valid JavaScript, except that JavaScript before ES2019 ends
    // a string at U+2028 and U+2029; "</" could end an enclosing script element.
    std::string literal = Value(std::string(text)).dump(-1, ' ', false, Value::error_handler_t::replace);
    // The dump leaves non-ASCII text as raw UTF-8 and replaces invalid bytes instead of throwing.
    // U+2028 therefore appears as the bytes E2 80 A8, and U+2029 as E2 80 A9, which the loop looks
    // for.
    std::string escaped;
    escaped.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(literal[i]);
        if (c == 0xE2 && i + 2 < literal.size() && static_cast<unsigned char>(literal[i + 1]) == 0x80
            && (static_cast<unsigned char>(literal[i + 2]) == 0xA8 || static_cast<unsigned char>(literal[i + 2]) == 0xA9)) {
            escaped += static_cast<unsigned char>(literal[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '<' && i + 1 < literal.size() && literal[i + 1] == '/') {
            // JavaScript reads "\/" as a plain slash, so a</b is written a<\/b and the string's
            // value stays the same.
            escaped += "<\\/";
            ++i;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

} // namespace tsr
