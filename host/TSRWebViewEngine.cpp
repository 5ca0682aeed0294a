#include "host/TSRWebViewEngine.h"

#include "base/Bundle.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRHost.h"
#include "core/TSRNavigationPolicy.h"
#include "core/TSRPreferences.h"
#include "host/ConsoleForwarder.h"
#include "host/TSRURLSchemeHandler.h"
#include "host/TSRViewController.h"
#include "host/TSRWebViewUIDelegate.h"
#include "platform/PlatformViewFactory.h"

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

std::shared_ptr<TSRViewController> hostController(const std::shared_ptr<TSRHost>& host)
{
    return std::dynamic_pointer_cast<TSRViewController>(host);
}

} // namespace

TSRWebViewEngine::TSRWebViewEngine(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRPlugin(std::move(engine))
{
}

TSRWebViewEngine::~TSRWebViewEngine()
{
    if (m_webView)
        m_webView->setDelegate(nullptr);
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
    auto delegate = commandDelegate();
    static const TSRPreferences noSettings;
    const TSRPreferences& settings = delegate ? delegate->settings() : noSettings;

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

    std::weak_ptr<TSRHost> weakHost = host;
    m_uiDelegate = std::make_unique<TSRWebViewUIDelegate>(host ? host->bundle().displayName() : std::string(),
        settings.tessaraBoolSettingForKey("AllowNewWindows", false), [weakHost]() -> PlatformWindow* {
            auto controller = hostController(weakHost.lock());
            return controller ? controller->window() : nullptr;
        });

    PlatformWebViewConfiguration configuration = createConfigurationFromSettings(settings);
    configuration.scriptMessageHandlers.push_back(kScriptMessageHandlerName);
    configuration.scriptMessageHandlers.push_back(ConsoleForwarder::kHandlerName);
    configuration.userScripts.push_back(ConsoleForwarder::userScript());
    if (m_assetsURL)
        configuration.userScripts.push_back({ fmt::format("window.TSR_ASSETS_URL = '{}';", *m_assetsURL), true, true });
    if (!m_isFileScheme) {
        m_schemeHandler = std::make_shared<TSRURLSchemeHandler>(weakHost);
        configuration.uriSchemes.push_back(*scheme);
    }

    auto* factory = PlatformViewFactory::shared();
    if (!factory) {
        logLine("ERROR: TSRWebViewEngine has no platform to create its web view with");
        return;
    }
    m_webView = factory->createWebView(configuration);
    if (!m_webView) {
        logLine("ERROR: TSRWebViewEngine could not create its web view");
        return;
    }
    m_webView->setDelegate(this);
    m_webView->setInspectable(settings.tessaraBoolSettingForKey("InspectableWebview", true));
    if (auto userAgent = settings.stringForKey("OverrideUserAgent"))
        m_webView->setCustomUserAgent(*userAgent);
    updateSettings(settings);

    logLine("TSRWebViewEngine will reload WKWebView if required on resume");
    m_foregroundObserver = NotificationCenter::defaultCenter().addObserver(
        notifications::WillEnterForeground, [this](const Notification&) { onAppWillEnterForeground(); });
    logLine("Using WKWebView");
}

void TSRWebViewEngine::dispose()
{
    m_foregroundObserver.reset();
    TSRPlugin::dispose();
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

    if (!settings.tessaraSettingForKey("OverrideUserAgent")) {
        if (auto append = settings.stringForKey("AppendUserAgent"))
            configuration.applicationNameForUserAgent = *append;
    }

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

void TSRWebViewEngine::updateWithInfo(const std::map<std::string, std::any>& info)
{
    auto preferences = info.find("kTSRWebViewEngineWebViewPreferences");
    if (preferences == info.end())
        return;
    if (const auto* settings = std::any_cast<TSRPreferences>(&preferences->second))
        updateSettings(*settings);
    else if (const auto* values = std::any_cast<Value>(&preferences->second))
        updateSettings(TSRPreferences(*values));
}

bool TSRWebViewEngine::canLoadRequest(const TSRURLRequest& request) const
{
    // The desktop web view loads file URLs with read access to a folder, so every URL can
    // be loaded.
    (void)request;
    return true;
}

std::optional<Url> TSRWebViewEngine::rewriteFileURL(const Url& url) const
{
    auto host = viewController();
    auto delegate = commandDelegate();
    std::optional<std::filesystem::path> startPath;
    const std::string startPage = host ? host->startPage() : std::string("index.html");
    if (delegate) {
        if (auto relative = Url::parse(startPage))
            startPath = delegate->pathForResource(relative->path());
    }

    std::string path = url.encodedPath();
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    auto rewritten = Url::parse(*m_assetsURL + path);
    if (startPath && url.path() == startPath->string())
        rewritten = Url::parse(*m_assetsURL + "/" + startPage);
    if (!rewritten)
        return std::nullopt;
    if (auto query = url.query()) {
        if (auto withQuery = rewritten->resolve("?" + *query))
            rewritten = withQuery;
    }
    if (auto fragment = url.fragment()) {
        if (auto withFragment = rewritten->resolve("#" + *fragment))
            rewritten = withFragment;
    }
    return rewritten;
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
            m_webView->loadFileURL(request.url, Url::fileUrl(folder.empty() ? "/" : folder));
            return;
        }
        if (auto rewritten = rewriteFileURL(request.url))
            m_webView->loadRequest(TSRURLRequest::withURL(*rewritten));
        return;
    }
    m_webView->loadRequest(request);
}

void TSRWebViewEngine::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    if (!m_webView)
        return;
    m_ownHTMLLoad = baseURL ? baseURL->absoluteString() : std::string("about:blank");
    m_webView->loadHTMLString(html, baseURL);
}

void TSRWebViewEngine::evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion)
{
    if (m_webView) {
        m_webView->evaluateJavaScript(script, std::move(completion));
        return;
    }
    if (completion)
        completion({ Value(), std::string("no web view") });
}

std::optional<Url> TSRWebViewEngine::URL() const { return m_webView ? m_webView->url() : std::nullopt; }

void* TSRWebViewEngine::engineWebView() const { return m_webView ? m_webView->nativeHandle() : nullptr; }

void TSRWebViewEngine::allowsBackForwardNavigationGestures(const TSRInvokedUrlCommand& command)
{
    const Value argument = command.argumentAtIndex(0);
    bool allow = false;
    if (argument.is_boolean())
        allow = argument.get<bool>();
    else if (argument.is_number())
        allow = argument.get<double>() != 0;
    if (m_webView)
        m_webView->setAllowsBackForwardNavigationGestures(allow);
}

void TSRWebViewEngine::didReceiveScriptMessage(PlatformWebView&, const std::string& handlerName, Value body)
{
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
    if (m_ownHTMLLoad && action.targetFrameIsMain) {
        const bool own = action.request.url.absoluteString() == *m_ownHTMLLoad;
        m_ownHTMLLoad.reset();
        if (own)
            return true;
    }
    auto host = viewController();
    if (!host)
        return false;
    return decideNavigationPolicy(host->registry(), action.request, action.navigationType);
}

void TSRWebViewEngine::didStartProvisionalNavigation(PlatformWebView& webView)
{
    void* view = webView.nativeHandle();
    NotificationCenter::defaultCenter().post(TSRPluginResetNotification, view, view);
}

void TSRWebViewEngine::didFinishNavigation(PlatformWebView& webView)
{
    m_loadingErrorPage = false;
    void* view = webView.nativeHandle();
    NotificationCenter::defaultCenter().post(TSRPageDidLoadNotification, view, view);
}

void TSRWebViewEngine::didFailNavigation(PlatformWebView& webView, const std::string& message, bool)
{
    const std::string text = fmt::format("Failed to load webpage with error: {}", message);
    logLine(text);
    if (m_loadingErrorPage) {
        m_loadingErrorPage = false;
        return;
    }
    auto controller = hostController(viewController());
    auto error = controller ? controller->errorURL() : std::nullopt;
    if (!error)
        return;
    if (auto page = error->resolve("?error=" + percentEscape(text, UrlCharacterSet::Fragment))) {
        logLine(page->absoluteString());
        m_loadingErrorPage = true;
        webView.loadRequest(TSRURLRequest::withURL(*page));
    }
}

void TSRWebViewEngine::webContentProcessDidTerminate(PlatformWebView& webView) { webView.reload(); }

PlatformWebView* TSRWebViewEngine::createWebView(PlatformWebView& webView, const PlatformNavigationAction& action)
{
    return m_uiDelegate ? m_uiDelegate->createWebView(webView, action, this) : nullptr;
}

void TSRWebViewEngine::webViewDidClose(PlatformWebView& webView)
{
    if (m_uiDelegate)
        m_uiDelegate->webViewDidClose(webView);
}

void TSRWebViewEngine::runScriptDialog(
    PlatformWebView&, const ScriptDialogRequest& request, std::function<void(const ScriptDialogResponse&)> completion)
{
    if (m_uiDelegate)
        m_uiDelegate->runScriptDialog(request, std::move(completion));
    else
        completion({});
}

void TSRWebViewEngine::startSchemeTask(PlatformWebView&, const std::shared_ptr<TSRSchemeTask>& task)
{
    if (m_schemeHandler)
        m_schemeHandler->startURLSchemeTask(task);
}

void TSRWebViewEngine::stopSchemeTask(PlatformWebView&, const std::shared_ptr<TSRSchemeTask>& task)
{
    if (m_schemeHandler)
        m_schemeHandler->stopURLSchemeTask(task);
}

bool TSRWebViewEngine::shouldReloadWebView(const std::optional<Url>& location, const std::optional<std::string>& title)
{
    const bool reload = !title || (location && location->absoluteString() == "about:blank");
    logLine("TSRWebViewEngine shouldReloadWebView::");
    logf("TSRWebViewEngine shouldReloadWebView title: {}", title.value_or("(null)"));
    logf("TSRWebViewEngine shouldReloadWebView location: {}", location ? location->absoluteString() : "(null)");
    logf("TSRWebViewEngine shouldReloadWebView reload: {}", reload ? 1 : 0);
    return reload;
}

void TSRWebViewEngine::onAppWillEnterForeground()
{
    if (!m_webView)
        return;
    if (shouldReloadWebView(m_webView->url(), m_webView->title())) {
        logLine("TSRWebViewEngine reloading!");
        m_webView->reload();
    }
}

} // namespace tsr
