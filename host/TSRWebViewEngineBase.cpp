#include "host/TSRWebViewEngineBase.h"

#include "base/Assertions.h"
#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRNavigationPolicy.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPreferences.h"
#include "host/ConsoleForwarder.h"
#include "host/TSRSchemeTaskHandler.h"
#include "host/TSRViewController.h"
#include "host/TSRWebViewUIDelegate.h"
#include "platform/PlatformViewFactory.h"

#include <utility>

namespace tsr {

namespace {

std::optional<std::string>& fallbackBridgeScript()
{
    static std::optional<std::string> source;
    return source;
}

} // namespace

void TSRWebViewEngineBase::setFallbackBridgeScript(std::optional<std::string> source)
{
    fallbackBridgeScript() = std::move(source);
}

TSRWebViewEngineBase::TSRWebViewEngineBase(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRPlugin(std::move(engine))
    , m_scripts([this](const std::string& script, TSRJavaScriptCompletion completion) {
        if (m_webView) {
            m_webView->evaluateJavaScript(script, std::move(completion));
            return;
        }
        if (completion)
            completion({ Value(), std::string("no web view") });
    })
{
}

TSRWebViewEngineBase::~TSRWebViewEngineBase()
{
    detachByteChannel();
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

void TSRWebViewEngineBase::dispose()
{
    m_foregroundObserver.reset();
    detachByteChannel();
    TSRPlugin::dispose();
}

void TSRWebViewEngineBase::attachByteChannel(const std::string& servedOrigin)
{
    auto host = viewController();
    m_byteChannel = host ? host->byteChannel() : nullptr;
    if (m_byteChannel && m_webView)
        m_byteChannel->attach(this, servedOrigin);
}

void TSRWebViewEngineBase::detachByteChannel()
{
    // Everything the page sent or was sent goes with the engine.
    if (auto channel = std::exchange(m_byteChannel, nullptr))
        channel->attach(nullptr, {});
}

void TSRWebViewEngineBase::sendToken(const std::string& documentId, const std::string& token)
{
    if (m_webView)
        m_webView->sendByteChannelToken(documentId, token);
}

void TSRWebViewEngineBase::sendResultBytes(const std::string& token, const std::string& id, MemoryFile file)
{
    if (m_webView)
        m_webView->sendBytesToPage(token, id, std::move(file));
}

void TSRWebViewEngineBase::didCommitNavigation(PlatformWebView& webView)
{
    if (m_byteChannel && &webView == m_webView.get())
        m_byteChannel->pageChanged(webView.url());
}

void TSRWebViewEngineBase::didRequestByteChannel(PlatformWebView& webView, const std::string& documentId, const std::string& documentOrigin)
{
    // Windows the page opened share its content process but are not the bridge's page.
    if (m_byteChannel && &webView == m_webView.get())
        m_byteChannel->open(documentId, documentOrigin);
}

void TSRWebViewEngineBase::didReceivePageBytes(PlatformWebView& webView, const std::string& token, const std::string& id, MemoryFile file)
{
    if (!m_byteChannel || &webView != m_webView.get()) {
        logLine("ERROR: Refusing bytes from a page the bridge does not serve");
        return;
    }
    m_byteChannel->receive(token, id, std::move(file));
}

const TSRPreferences& TSRWebViewEngineBase::startSettings() const
{
    static const TSRPreferences noSettings;
    auto delegate = commandDelegate();
    return delegate ? delegate->settings() : noSettings;
}

std::shared_ptr<TSRViewController> TSRWebViewEngineBase::hostViewController() const
{
    return std::dynamic_pointer_cast<TSRViewController>(viewController());
}

void TSRWebViewEngineBase::createUIDelegate(bool allowNewWindows)
{
    auto host = viewController();
    std::weak_ptr<TSRHost> weakHost = host;
    m_uiDelegate = std::make_unique<TSRWebViewUIDelegate>(
        host ? host->bundle().displayName() : std::string(), allowNewWindows, [weakHost]() -> PlatformWindow* {
            auto controller = std::dynamic_pointer_cast<TSRViewController>(weakHost.lock());
            return controller ? controller->window() : nullptr;
        });
}

void TSRWebViewEngineBase::addConsoleForwarding(PlatformWebViewConfiguration& configuration)
{
    configuration.scriptMessageHandlers.push_back(ConsoleForwarder::kHandlerName);
    configuration.userScripts.push_back(ConsoleForwarder::userScript());
}

void TSRWebViewEngineBase::addFallbackBridgeScript(PlatformWebViewConfiguration& configuration) const
{
    const auto& source = fallbackBridgeScript();
    auto host = viewController();
    if (!source || !host)
        return;
    std::error_code error;
    const auto own = host->bundle().bundlePath() / host->wwwFolderName() / "js" / "tessara.js";
    if (std::filesystem::exists(own, error))
        return;
    logf("{}: the bundle has no {}/js/tessara.js; its pages get the program's bridge script", className(),
        host->wwwFolderName());
    configuration.userScripts.push_back({ *source, true, true });
}

void TSRWebViewEngineBase::applyAppendUserAgent(PlatformWebViewConfiguration& configuration, const TSRPreferences& settings)
{
    if (!settings.tessaraSettingForKey("OverrideUserAgent")) {
        if (auto append = settings.stringForKey("AppendUserAgent"))
            configuration.applicationNameForUserAgent = *append;
    }
}

bool TSRWebViewEngineBase::createPlatformWebView(const PlatformWebViewConfiguration& configuration)
{
    auto* factory = PlatformViewFactory::shared();
    if (!factory) {
        logf("ERROR: {} has no platform to create its web view with", className());
        return false;
    }
    m_webView = factory->createWebView(configuration);
    if (!m_webView) {
        logf("ERROR: {} could not create its web view", className());
        return false;
    }
    m_webView->setDelegate(this);
    return true;
}

void TSRWebViewEngineBase::observeForeground()
{
    logf("{} will reload WKWebView if required on resume", className());
    m_foregroundObserver = NotificationCenter::defaultCenter().addObserver(
        notifications::WillEnterForeground, [this](const Notification&) { onAppWillEnterForeground(); });
}

void TSRWebViewEngineBase::updateWithInfo(const std::map<std::string, std::any>& info)
{
    auto preferences = info.find("kTSRWebViewEngineWebViewPreferences");
    if (preferences == info.end())
        return;
    if (const auto* settings = std::any_cast<TSRPreferences>(&preferences->second))
        updateSettings(*settings);
    else if (const auto* values = std::any_cast<Value>(&preferences->second))
        updateSettings(TSRPreferences(*values));
}

bool TSRWebViewEngineBase::canLoadRequest(const TSRURLRequest& request) const
{
    (void)request;
    return true;
}

std::optional<std::filesystem::path> TSRWebViewEngineBase::startPageFile(
    const std::shared_ptr<TSRCommandDelegate>& delegate, const std::string& startPage)
{
    if (!delegate)
        return std::nullopt;
    auto relative = Url::parse(startPage);
    return relative ? delegate->pathForResource(relative->path()) : std::nullopt;
}

std::optional<Url> TSRWebViewEngineBase::rewriteFileURL(const Url& url, const std::string& origin,
    const std::optional<std::filesystem::path>& startFile, const std::string& startURL)
{
    std::optional<Url> rewritten;
    if (startFile && url.path() == startFile->string()) {
        rewritten = Url::parse(startURL);
    } else {
        std::string path = url.encodedPath();
        if (path.empty() || path.front() != '/')
            path.insert(path.begin(), '/');
        rewritten = Url::parse(origin + path);
    }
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

void TSRWebViewEngineBase::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    TSR_ASSERT_MAIN_THREAD();
    if (m_webView)
        m_webView->loadHTMLString(html, baseURL);
}

void TSRWebViewEngineBase::evaluateBridgeScript(TSRBridgeScript script, TSRJavaScriptCompletion completion)
{
    TSR_ASSERT_MAIN_THREAD();
    ++m_pageActivity;
    m_scripts.evaluate(std::move(script), std::move(completion));
}

void TSRWebViewEngineBase::noteOwnLoad(const Url& url)
{
    if (!m_firstOwnLoad)
        m_firstOwnLoad = url.absoluteString();
    m_latestOwnLoad = url.absoluteString();
}

bool TSRWebViewEngineBase::decideWithPlugins(const PlatformNavigationAction& action)
{
    auto host = viewController();
    if (!host)
        return false;
    const auto outcome = decideNavigationPolicyWithOutcome(host->registry(), action.request, action.navigationType);
    const std::string url = action.request.url.absoluteString();
    // The web view may write the address with a slash after the host where the engine did
    // not.
    auto same = [&url](const std::optional<std::string>& own) { return own && (*own == url || *own + "/" == url); };
    const bool frameOfPage = action.frame == NavigationFrame::Subframe || action.frame == NavigationFrame::NewWindow;
    if (outcome.allowed || frameOfPage || !same(m_latestOwnLoad))
        return outcome.allowed;

    const std::string what = same(m_firstOwnLoad) ? "The start page" : "The page";
    // Said once for each page, however often it is asked for again.
    if (!m_refusalsReported.insert(url).second)
        return false;
    if (!outcome.pluginAnswered) {
        bool declared = false;
        for (const auto& [service, className] : host->registry().pluginsMap())
            declared = declared || className == "TSRIntentAndNavigationFilter";
        if (declared) {
            logf("ERROR: {} {} was not loaded: config.xml declares the navigation filter (TSRIntentAndNavigationFilter) "
                 "but does not load it at start, and until it is loaded only file URLs may load. Add <param "
                 "name=\"onload\" value=\"true\" /> to its <feature> in config.xml.",
                what, url);
        } else {
            logf("ERROR: {} {} was not loaded: no plugin decides on navigations, and without one only file URLs may "
                 "load. Add the navigation filter to config.xml: <feature name=\"IntentAndNavigationFilter\"><param "
                 "name=\"ios-package\" value=\"TSRIntentAndNavigationFilter\" /><param name=\"onload\" "
                 "value=\"true\" /></feature>",
                what, url);
        }
    } else if (outcome.refusedBy == "TSRIntentAndNavigationFilter") {
        const Url& target = action.request.url;
        const std::string entry = target.host().empty() ? target.scheme() + ":*" : target.scheme() + "://" + target.host() + "/*";
        logf("ERROR: {} {} was not loaded: config.xml has no <allow-navigation> entry that allows it. Add "
             "<allow-navigation href=\"{}\" /> to config.xml.",
            what, url, entry);
    } else {
        logf("ERROR: {} {} was not loaded: the plugin {} refused it.", what, url, outcome.refusedBy);
    }
    return false;
}

std::optional<bool> TSRWebViewEngineBase::pluginsSubframePolicy(const PlatformNavigationAction& action)
{
    auto host = viewController();
    if (!host)
        return std::nullopt;
    return subframeNavigationPolicy(host->registry(), action.request, action.navigationType);
}

void TSRWebViewEngineBase::pageRoundTrip(std::function<void()> done)
{
    TSR_ASSERT_MAIN_THREAD();
    if (m_pageProcessGone) {
        if (done)
            done();
        return;
    }
    m_scripts.evaluate(TSRBridgeScript::plain("0"), [done = std::move(done)](const TSRJavaScriptResult&) {
        if (done)
            done();
    });
}

std::optional<Url> TSRWebViewEngineBase::URL() const { return m_webView ? m_webView->url() : std::nullopt; }

void* TSRWebViewEngineBase::engineWebView() const { return m_webView ? m_webView->nativeHandle() : nullptr; }

void TSRWebViewEngineBase::didStartProvisionalNavigation(PlatformWebView& webView)
{
    void* view = webView.nativeHandle();
    NotificationCenter::defaultCenter().post(TSRPluginResetNotification, view, view);
}

void TSRWebViewEngineBase::didFinishNavigation(PlatformWebView& webView)
{
    m_loadingErrorPage = false;
    void* view = webView.nativeHandle();
    NotificationCenter::defaultCenter().post(TSRPageDidLoadNotification, view, view);
}

std::string TSRWebViewEngineBase::failureText(const std::string& message)
{
    return fmt::format("Failed to load webpage with error: {}", message);
}

void TSRWebViewEngineBase::didFailNavigation(PlatformWebView& webView, const std::string& message, bool)
{
    const std::string text = failureText(message);
    logLine(text);
    // An error page that fails itself is not loaded again, or the two would loop.
    if (m_loadingErrorPage) {
        m_loadingErrorPage = false;
        return;
    }
    auto controller = hostViewController();
    auto error = controller ? controller->errorURL() : std::nullopt;
    if (!error)
        return;
    if (auto page = error->resolve("?error=" + percentEscape(text, UrlCharacterSet::Fragment))) {
        logLine(page->absoluteString());
        m_loadingErrorPage = true;
        webView.loadRequest(TSRURLRequest::withURL(*page));
    }
}

void TSRWebViewEngineBase::webContentProcessDidTerminate(PlatformWebView& webView)
{
    if (m_byteChannel && &webView == m_webView.get())
        m_byteChannel->pageChanged(std::nullopt);
    if (&webView != m_webView.get()) {
        webView.reload();
        return;
    }
    if (m_applicationEnding) {
        noteProcessGoneWhileEnding();
        return;
    }
    // The end of a session stops every process of the user at once, and the program may hear
    // of the page's process before it hears of its own end: the page is loaded again a
    // moment later, unless the application has started to end by then.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    Dispatcher::shared().dispatchMainAfter(kReloadAfterProcessEnd, [weakSelf] {
        auto self = std::static_pointer_cast<TSRWebViewEngineBase>(weakSelf.lock());
        if (!self || !self->m_webView)
            return;
        if (self->m_applicationEnding)
            self->noteProcessGoneWhileEnding();
        else
            self->m_webView->reload();
    });
}

void TSRWebViewEngineBase::noteProcessGoneWhileEnding()
{
    if (m_pageProcessGone)
        return;
    m_pageProcessGone = true;
    logLine("The page's process ended while the application ends; the page is not loaded again");
}

void TSRWebViewEngineBase::runScriptDialog(
    PlatformWebView&, const ScriptDialogRequest& request, ScriptDialogCompletion completion)
{
    if (m_uiDelegate)
        m_uiDelegate->runScriptDialog(request, std::move(completion));
    else
        completion({});
}

void TSRWebViewEngineBase::startSchemeTask(PlatformWebView&, const std::shared_ptr<TSRSchemeTask>& task)
{
    if (m_schemeTaskHandler)
        m_schemeTaskHandler->startURLSchemeTask(task);
}

void TSRWebViewEngineBase::stopSchemeTask(PlatformWebView&, const std::shared_ptr<TSRSchemeTask>& task)
{
    if (m_schemeTaskHandler)
        m_schemeTaskHandler->stopURLSchemeTask(task);
}

bool TSRWebViewEngineBase::decideReload(
    const std::string& engineName, const std::optional<Url>& location, const std::optional<std::string>& title)
{
    const bool reload = !title || (location && location->absoluteString() == "about:blank");
    logf("{} shouldReloadWebView::", engineName);
    logf("{} shouldReloadWebView title: {}", engineName, title.value_or("(null)"));
    logf("{} shouldReloadWebView location: {}", engineName, location ? location->absoluteString() : "(null)");
    logf("{} shouldReloadWebView reload: {}", engineName, reload ? 1 : 0);
    return reload;
}

void TSRWebViewEngineBase::onAppWillEnterForeground()
{
    if (!m_webView)
        return;
    if (decideReload(className(), m_webView->url(), m_webView->title())) {
        logf("{} reloading!", className());
        m_webView->reload();
    }
}

} // namespace tsr
