#include "host/TSRWebViewEngine.h"

#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRHost.h"
#include "core/TSRNavigationPolicy.h"
#include "core/TSRPreferences.h"
#include "host/ConsoleForwarder.h"
#include "host/TSRURLSchemeHandler.h"
#include "host/TSRWebViewUIDelegate.h"

#include <array>
#include <sys/utsname.h>

namespace tsr {

namespace {

// Schemes the web view loads by itself; an application scheme cannot take them over.
bool webViewHandlesScheme(const std::string& scheme)
{
    static const std::array<std::string_view, 9> builtIn { "http", "https", "file", "about", "data", "blob", "ws", "wss",
        "ftp" };
    const std::string lower = toLower(scheme);
    for (auto name : builtIn) {
        if (lower == name)
            return true;
    }
    return false;
}

std::string systemVersion()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return "unknown";
    return name.release;
}

} // namespace

TSRWebViewEngine::TSRWebViewEngine(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRWebViewEngineBase(std::move(engine))
{
}

const TSRPlugin::ActionTable& TSRWebViewEngine::actions() const
{
    static const ActionTable table {
        { "allowsBackForwardNavigationGestures", action(&TSRWebViewEngine::allowsBackForwardNavigationGestures) },
    };
    return table;
}

void TSRWebViewEngine::pluginInitialize()
{
    auto host = viewController();
    const TSRPreferences& settings = startSettings();

    auto scheme = settings.stringForKey("scheme");
    m_isFileScheme = !scheme || *scheme == "file";
    if (!m_isFileScheme) {
        if (webViewHandlesScheme(*scheme))
            scheme = "app";
        if (host)
            host->setAppScheme(*scheme);
        const std::string hostname = settings.stringForKey("hostname").value_or("localhost");
        m_assetsURL = fmt::format("{}://{}", *scheme, hostname);
    }

    createUIDelegate(settings.tessaraBoolSettingForKey("AllowNewWindows", false));

    PlatformWebViewConfiguration configuration = createConfigurationFromSettings(settings);
    configuration.scriptMessageHandlers.push_back(kScriptMessageHandlerName);
    addConsoleForwarding(configuration);
    addFallbackBridgeScript(configuration);
    if (m_assetsURL)
        configuration.userScripts.push_back({ fmt::format("window.TSR_ASSETS_URL = '{}';", *m_assetsURL), true, true });
    if (!m_isFileScheme) {
        m_schemeHandler = std::make_shared<TSRURLSchemeHandler>(host);
        m_schemeTaskHandler = m_schemeHandler;
        configuration.uriSchemes.push_back(*scheme);
    }

    if (!createPlatformWebView(configuration))
        return;
    if (m_isFileScheme)
        attachByteChannel("file://");
    else if (auto origin = Url::parse(*m_assetsURL))
        attachByteChannel(TSRByteChannel::originOf(*origin));
    m_webView->setInspectable(settings.tessaraBoolSettingForKey("InspectableWebview", true));
    if (auto userAgent = settings.stringForKey("OverrideUserAgent"))
        m_webView->setCustomUserAgent(*userAgent);
    updateSettings(settings);

    observeForeground();
    logLine("Using WKWebView");
}

PlatformWebViewConfiguration TSRWebViewEngine::createConfigurationFromSettings(const TSRPreferences& settings) const
{
    PlatformWebViewConfiguration configuration;
    if (settings.empty())
        return configuration;

    configuration.allowsInlineMediaPlayback = settings.tessaraBoolSettingForKey("AllowInlineMediaPlayback", false);

    // The desktop web view has one switch for all media types, so any type needing a gesture
    // makes every type need one.
    auto mediaTypes = settings.stringForKey("MediaTypesRequiringUserActionForPlayback");
    if (mediaTypes && *mediaTypes == "none") {
        configuration.mediaPlaybackRequiresUserAction = false;
    } else if (mediaTypes && (*mediaTypes == "audio" || *mediaTypes == "video" || *mediaTypes == "all")) {
        configuration.mediaPlaybackRequiresUserAction = true;
    } else {
        logLine("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default value of "
                "\"all\" types.");
        configuration.mediaPlaybackRequiresUserAction = true;
    }

    configuration.suppressesIncrementalRendering
        = settings.tessaraBoolSettingForKey("SuppressesIncrementalRendering", false);

    // AirPlay, the content mode and app-bound domains have no desktop counterpart; they are
    // read so the preference log is the same as on other platforms.
    bool allowsAirPlay = settings.tessaraBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    if (settings.tessaraSettingForKey("AllowsAirPlayForMediaPlayback"))
        allowsAirPlay = settings.tessaraBoolSettingForKey("AllowsAirPlayForMediaPlayback", true);
    (void)allowsAirPlay;

    applyAppendUserAgent(configuration, settings);

    (void)settings.tessaraBoolSettingForKey("LimitsNavigationsToAppBoundDomains", false);
    return configuration;
}

void TSRWebViewEngine::updateSettings(const TSRPreferences& settings)
{
    if (!m_webView)
        return;
    m_webView->setMinimumFontSize(settings.tessaraFloatSettingForKey("MinimumFontSize", 0));
    // Scrolling on the desktop neither bounces nor has a selectable deceleration; link
    // previews do not exist. The reads keep the preference log complete.
    (void)settings.tessaraBoolSettingForKey("DisallowOverscroll", false);
    m_webView->setAllowsBackForwardNavigationGestures(
        settings.tessaraBoolSettingForKey("AllowBackForwardNavigationGestures", false));
    (void)settings.tessaraBoolSettingForKey("Allow3DTouchLinkPreview", true);
}

void TSRWebViewEngine::loadRequest(const TSRURLRequest& request)
{
    if (!m_webView)
        return;
    if (!canLoadRequest(request)) {
        loadHTMLString(fmt::format("<!doctype html><title>Error</title><div style='font-size:2em'>   <p>The WebView "
                                   "engine '{}' is unable to load the request: {}</p>   <p>Most likely the cause of "
                                   "the error is that the loading of file urls is not supported in iOS {}.</p></div>",
                           engineClassName(), request.url.absoluteString(), systemVersion()),
            std::nullopt);
        return;
    }
    if (request.url.isFileUrl()) {
        if (m_isFileScheme) {
            std::string folder = request.url.path();
            folder = folder.substr(0, folder.rfind('/') + 1);
            noteOwnLoad(request.url);
            m_webView->loadFileURL(request.url, Url::fileUrl(folder.empty() ? "/" : folder));
            return;
        }
        auto host = viewController();
        const std::string startPage = host ? host->startPage() : std::string("index.html");
        if (auto rewritten = rewriteFileURL(
                request.url, *m_assetsURL, startPageFile(commandDelegate(), startPage), *m_assetsURL + "/" + startPage)) {
            noteOwnLoad(*rewritten);
            m_webView->loadRequest(TSRURLRequest::withURL(*rewritten));
        }
        return;
    }
    noteOwnLoad(request.url);
    m_webView->loadRequest(request);
}

void TSRWebViewEngine::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    if (!m_webView)
        return;
    m_ownHTMLLoad = baseURL ? baseURL->absoluteString() : std::string("about:blank");
    m_webView->loadHTMLString(html, baseURL);
}

void TSRWebViewEngine::allowsBackForwardNavigationGestures(const TSRInvokedUrlCommand& command)
{
    const bool allow = command.boolArgument(0, false);
    if (m_webView)
        m_webView->setAllowsBackForwardNavigationGestures(allow);
}

void TSRWebViewEngine::didReceiveScriptMessage(PlatformWebView&, const std::string& handlerName, Value body)
{
    notePageActivity();
    if (handlerName == ConsoleForwarder::kHandlerName) {
        ConsoleForwarder::write(body);
        return;
    }
    if (handlerName != kScriptMessageHandlerName)
        return;
    if (auto host = viewController()) {
        if (auto queue = host->commandQueue())
            queue->executeMessage(std::move(body));
    }
}

bool TSRWebViewEngine::decidePolicyForNavigationAction(PlatformWebView&, const PlatformNavigationAction& action)
{
    // The web view asks about the HTML the host itself just handed it (the inline error
    // page) as a navigation to its base URL; that is no navigation for the plugins to
    // refuse, and refusing it would leave the window empty.
    if (m_ownHTMLLoad && action.frame == NavigationFrame::Main) {
        const bool own = action.request.url.absoluteString() == *m_ownHTMLLoad;
        m_ownHTMLLoad.reset();
        if (own)
            return true;
    }
    return decideWithPlugins(action);
}

std::optional<bool> TSRWebViewEngine::subframePolicyForNavigationAction(PlatformWebView&, const PlatformNavigationAction& action)
{
    return pluginsSubframePolicy(action);
}

PlatformWebView* TSRWebViewEngine::createWebView(PlatformWebView& webView, const PlatformNavigationAction& action)
{
    return m_uiDelegate ? m_uiDelegate->createWebView(webView, action, this) : nullptr;
}

void TSRWebViewEngine::webViewDidClose(PlatformWebView& webView)
{
    if (m_uiDelegate)
        m_uiDelegate->webViewDidClose(webView);
}

} // namespace tsr
