#include "host/alt-engine/TSRWKWebViewEngine.h"

#include "base/Bundle.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/UserDefaults.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRHost.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRNavigationPolicy.h"
#include "core/TSRPluginResult.h"
#include "core/TSRPreferences.h"
#include "core/TSRURLOpener.h"
#include "host/ConsoleForwarder.h"
#include "host/TSRViewController.h"
#include "host/TSRWebViewUIDelegate.h"
#include "host/alt-engine/LUXAssetHandler.h"
#include "host/alt-engine/LUXMediaServer.h"
#include "platform/PlatformWindow.h"

#include <array>
#include <fstream>
#include <glib.h>
#include <iterator>

namespace tsr {

namespace {

// Schemes another application handles: the navigation is handed over and the page stays.
bool isExternalAppScheme(const std::string& scheme)
{
    static const std::array<std::string_view, 5> schemes { "tel", "mailto", "facetime", "sms", "maps" };
    for (auto name : schemes) {
        if (scheme == name)
            return true;
    }
    return false;
}

// The text of a UTF-8 file, or an error message.
std::optional<std::string> readUtf8(const std::filesystem::path& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the file could not be opened";
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "the file could not be read";
        return std::nullopt;
    }
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        error = "the file is not valid UTF-8 text";
        return std::nullopt;
    }
    return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

TSRWKWebViewEngine::TSRWKWebViewEngine(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRWebViewEngineBase(std::move(engine))
{
}

TSRWKWebViewEngine::~TSRWKWebViewEngine() = default;

const TSRPlugin::ActionTable& TSRWKWebViewEngine::actions() const
{
    static const ActionTable table {
        { "getServerBasePath", action(&TSRWKWebViewEngine::getServerBasePath) },
        { "setServerBasePath", action(&TSRWKWebViewEngine::setServerBasePath) },
        { "persistServerBasePath", action(&TSRWKWebViewEngine::persistServerBasePath) },
    };
    return table;
}

void TSRWKWebViewEngine::pluginInitialize()
{
    auto host = viewController();
    const TSRPreferences& settings = startSettings();
    // Without a host there is no bundle: no title and no packaged scripts.
    const Bundle* bundle = host ? &host->bundle() : nullptr;

    const std::string hostname = settings.stringForKey("Hostname").value_or("localhost");
    std::string scheme = settings.stringForKey("iosScheme").value_or("lumen");
    if (scheme == "http" || scheme == "https" || scheme == "file")
        scheme = "lumen";
    m_localServer = fmt::format("{}://{}", scheme, hostname);

    // The panels are the same as the core engine's; this engine never opens new windows.
    createUIDelegate(false);

    PlatformWebViewConfiguration configuration = createConfigurationFromSettings(settings);
    configuration.scriptMessageHandlers.push_back(kScriptMessageHandlerName);
    configuration.scriptMessageHandlers.push_back(kStopScrollHandlerName);
    addConsoleForwarding(configuration);
    addFallbackBridgeScript(configuration);

    logLine("TSRWKWebViewEngine: trying to inject XHR polyfill");
    if (auto script = bundle ? wkPluginScript(*bundle) : std::nullopt)
        configuration.userScripts.push_back(std::move(*script));
    if (settings.tessaraBoolSettingForKey("AutoInjectTessara", false)) {
        logLine("TSRWKWebViewEngine: trying to inject XHR polyfill");
        if (auto script = bundle ? autoTessarify(*bundle) : std::nullopt)
            configuration.userScripts.push_back(std::move(*script));
    }
    // Audio from web content is mixed with other applications' audio by the desktop's sound
    // server in any case, so there is no session category to change.
    (void)settings.tessaraBoolSettingForKey("AudioCanMix", false);

    m_basePath = getStartPath(settings);
    m_handler = std::make_shared<LUXAssetHandler>(m_basePath, scheme);
    m_schemeTaskHandler = m_handler;
    configuration.uriSchemes.push_back(scheme);
    // The web view's media player cannot read the page scheme, so media sources on the page
    // origin are played from a loopback server that serves the same files.
    m_mediaServer = LUXMediaServer::start(m_localServer, m_basePath);
    if (m_mediaServer)
        configuration.userScripts.push_back(m_mediaServer->pageScript());

    if (!createPlatformWebView(configuration))
        return;
    if (auto origin = Url::parse(m_localServer))
        attachByteChannel(TSRByteChannel::originOf(*origin));
    if (auto userAgent = settings.stringForKey("OverrideUserAgent"))
        m_webView->setCustomUserAgent(*userAgent);

    keyboardDisplayDoesNotRequireUserAction();
    // The desktop has no on-screen keyboard to darken; the preference is read for the log.
    (void)settings.tessaraBoolSettingForKey("KeyboardAppearanceDark", false);

    updateSettings(settings);

    observeForeground();
    logLine("Using Lumen WKWebView");
}

PlatformWebViewConfiguration TSRWKWebViewEngine::createConfigurationFromSettings(const TSRPreferences& settings) const
{
    // All web views share the process's one web context, which plays the process pool.
    PlatformWebViewConfiguration configuration;
    configuration.mediaPlaybackRequiresUserAction = false;
    if (settings.empty())
        return configuration;

    if (!settings.tessaraBoolSettingForKey("WKSuspendInBackground", true)) {
        // WebKitGTK does not suspend the web process of a hidden window, so web content
        // keeps running at full priority without any further setting.
        logLine("iOS 12.2+ detected");
    }

    applyAppendUserAgent(configuration, settings);

    configuration.allowsInlineMediaPlayback = settings.tessaraBoolSettingForKey("AllowInlineMediaPlayback", true);
    configuration.suppressesIncrementalRendering
        = settings.tessaraBoolSettingForKey("SuppressesIncrementalRendering", false);
    // There is no AirPlay on the desktop; the read keeps the preference log complete.
    (void)settings.tessaraBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    return configuration;
}

void TSRWKWebViewEngine::updateSettings(const TSRPreferences& settings)
{
    if (!m_webView)
        return;
    // Desktop scrolling neither bounces nor offers link previews, and the web view has no
    // separate scroll view to lock; those reads keep the preference log complete.
    (void)settings.tessaraBoolSettingForKey("DisallowOverscroll", false);
    m_webView->setMinimumFontSize(settings.tessaraFloatSettingForKey("MinimumFontSize", 0));
    (void)settings.tessaraBoolSettingForKey("AllowLinkPreview", false);
    (void)settings.tessaraBoolSettingForKey("ScrollEnabled", false);
    m_webView->setAllowsBackForwardNavigationGestures(
        settings.tessaraBoolSettingForKey("AllowBackForwardNavigationGestures", false));
}

std::filesystem::path TSRWKWebViewEngine::snapshotsDirectory(const Bundle& bundle)
{
    return AppPaths::forIdentifier(bundle.identifier()).library / "NoCloud" / "lumen_built_snapshots";
}

bool TSRWKWebViewEngine::isNewBinary(const Bundle& bundle, UserDefaults& defaults)
{
    const std::string versionCode = bundle.infoString("CFBundleVersion").value_or("");
    const std::string versionName = bundle.infoString("CFBundleShortVersionString").value_or("");
    const auto lastCode = defaults.stringForKey(kLastBinaryVersionCodeKey);
    const auto lastName = defaults.stringForKey(kLastBinaryVersionNameKey);
    if (lastCode == versionCode && lastName == versionName)
        return false;
    defaults.setObject(kLastBinaryVersionCodeKey, Value(versionCode));
    defaults.setObject(kLastBinaryVersionNameKey, Value(versionName));
    defaults.setObject(kServerBasePathKey, Value(""));
    return true;
}

std::string TSRWKWebViewEngine::getStartPath(const TSRPreferences& settings) const
{
    auto host = viewController();
    if (!host)
        return {};
    const Bundle& bundle = host->bundle();
    std::string startPath = bundle.pathForResource("www").value_or(bundle.bundlePath() / "www").string();

    UserDefaults& defaults = UserDefaults::standard();
    const auto stored = defaults.stringForKey(kServerBasePathKey);
    const bool deployDisabled = settings.tessaraBoolSettingForKey("DisableDeploy", false);
    if (!deployDisabled && !isNewBinary(bundle, defaults) && stored && !stored->empty()) {
        const std::string name = std::filesystem::path(*stored).filename().string();
        startPath = (snapshotsDirectory(bundle) / name).string();
    }
    return startPath;
}

std::optional<PlatformUserScript> TSRWKWebViewEngine::wkPluginScript(const Bundle& bundle) const
{
    auto path = bundle.pathForResource("www/wk-plugin", "js");
    if (!path) {
        logLine("TSRWKWebViewEngine: WK plugin was not found");
        return std::nullopt;
    }
    std::string error;
    auto text = readUtf8(*path, error);
    if (!text) {
        logf("TSRWKWebViewEngine: WK plugin can not be loaded: {}", error);
        return std::nullopt;
    }
    *text += fmt::format("window.WEBVIEW_SERVER_URL = '{}';", m_localServer);
    return PlatformUserScript { std::move(*text), true, true };
}

std::optional<PlatformUserScript> TSRWKWebViewEngine::autoTessarify(const Bundle& bundle) const
{
    auto path = bundle.pathForResource("www/tessara", "js");
    if (!path) {
        logLine("TSRWKWebViewEngine: tessara.js WAS NOT FOUND");
        return std::nullopt;
    }
    std::string error;
    auto text = readUtf8(*path, error);
    if (!text) {
        logf("TSRWKWebViewEngine: tessara.js can not be loaded: {}", error);
        return std::nullopt;
    }
    logLine("TSRWKWebViewEngine: auto injecting tessara");
    const std::string prefix = m_localServer + path->parent_path().string();
    replaceAll(*text, "var pathPrefix = findTessaraPath();", fmt::format("var pathPrefix = '{}/';", prefix));
    return PlatformUserScript { std::move(*text), true, true };
}

void TSRWKWebViewEngine::keyboardDisplayDoesNotRequireUserAction()
{
    // On the desktop a field focused from script takes the typing only when the web view
    // itself holds the keyboard focus; giving it the focus at start lets the page's
    // element.focus() put the caret where a user's tap would.
    if (m_webView)
        m_webView->focus();
}

void TSRWKWebViewEngine::loadRequest(const TSRURLRequest& request)
{
    if (!m_webView)
        return;
    if (request.url.isFileUrl()) {
        // The start page's file lands on the origin itself.
        auto host = viewController();
        auto startFile = host ? startPageFile(commandDelegate(), host->startPage()) : std::nullopt;
        auto rewritten = rewriteFileURL(request.url, m_localServer, startFile, m_localServer);
        if (!rewritten)
            rewritten = Url::parse(m_localServer);
        if (rewritten) {
            noteOwnLoad(*rewritten);
            m_webView->loadRequest(TSRURLRequest::withURL(*rewritten));
        }
        return;
    }
    noteOwnLoad(request.url);
    m_webView->loadRequest(request);
}

void TSRWKWebViewEngine::getServerBasePath(const TSRInvokedUrlCommand& command)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, m_basePath), command.callbackId());
}

void TSRWKWebViewEngine::setServerBasePath(const TSRInvokedUrlCommand& command)
{
    const Value argument = command.argumentAtIndex(0);
    m_basePath = argument.is_string() ? argument.get<std::string>() : std::string();
    if (m_handler)
        m_handler->setAssetPath(m_basePath);
    if (m_mediaServer)
        m_mediaServer->setAssetPath(m_basePath);
    if (m_webView) {
        if (auto origin = Url::parse(m_localServer)) {
            noteOwnLoad(*origin);
            m_webView->loadRequest(TSRURLRequest::withURL(*origin));
        }
    }
}

void TSRWKWebViewEngine::persistServerBasePath(const TSRInvokedUrlCommand& command)
{
    (void)command;
    const std::string name = std::filesystem::path(m_basePath).filename().string();
    UserDefaults::standard().setObject(kServerBasePathKey, Value(name));
}

void TSRWKWebViewEngine::didReceiveScriptMessage(PlatformWebView&, const std::string& handlerName, Value body)
{
    notePageActivity();
    if (handlerName == kScriptMessageHandlerName)
        handleTessaraMessage(std::move(body));
    else if (handlerName == kStopScrollHandlerName)
        handleStopScroll();
    else if (handlerName == ConsoleForwarder::kHandlerName)
        ConsoleForwarder::write(body);
}

void TSRWKWebViewEngine::handleTessaraMessage(Value body)
{
    auto host = viewController();
    auto queue = host ? host->commandQueue() : nullptr;
    if (!queue) {
        logf("FAILED pluginJSON = {}", TSRCommandQueue::cutForLog(body));
        return;
    }
    // A command posted as JSON text is logged as its array, like one posted as the array; a
    // body that is no command is logged as the page sent it.
    queue->executeMessage(std::move(body), true);
}

void TSRWKWebViewEngine::handleStopScroll()
{
    logLine("TSRWKWebViewEngine: handleStopScroll");
    // The page's scrolling is the web view's own; the page script stops a running fling.
    evaluateJavaScript("window.LumenStopScroll.fire()", {});
}

bool TSRWKWebViewEngine::decidePolicyForNavigationAction(PlatformWebView&, const PlatformNavigationAction& action)
{
    if (!decideWithPlugins(action))
        return false;
    const std::string scheme = toLower(action.request.url.scheme());
    if (isExternalAppScheme(scheme)) {
        // Only the page itself hands such a URL to the desktop; a frame inside it does not
        // (see subframePolicyForNavigationAction).
        if (action.request.mainDocumentURL && *action.request.mainDocumentURL == action.request.url)
            TSRURLOpener::shared().openURL(action.request.url);
        return false;
    }
    return true;
}

std::optional<bool> TSRWKWebViewEngine::subframePolicyForNavigationAction(PlatformWebView&, const PlatformNavigationAction& action)
{
    if (auto plugins = pluginsSubframePolicy(action))
        return plugins;
    // Whether a telephone, mail or map URL goes to the desktop depends on who asks.
    if (isExternalAppScheme(toLower(action.request.url.scheme())))
        return false;
    return std::nullopt;
}

void TSRWKWebViewEngine::didFailNavigation(PlatformWebView& webView, const std::string& message, bool provisional)
{
    TSRWebViewEngineBase::didFailNavigation(webView, message, provisional);
    auto controller = hostViewController();
    PlatformWindow* window = controller ? controller->window() : nullptr;
    if (window) {
        PlatformPanel panel { controller->bundle().displayName(), failureText(message), { "OK" }, std::nullopt };
        window->runPanel(panel, [](int, const std::optional<std::string>&) { });
    }
}

} // namespace tsr
