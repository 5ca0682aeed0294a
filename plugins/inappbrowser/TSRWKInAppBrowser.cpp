/*
 * Runs the in-app browser as a plugin: page commands come in, a browser screen is driven, and the
 * screen's reports go back as events on the callback of the latest valid open. An open first
 * starts the data clean-ups asked for, then prepares the screen and the navigation gate, and loads
 * the URL once no clean-up is running. Injections are tracked by their own callback ids and
 * answered there, apart from the session's events. The screen, the gate, the callback and the
 * waiting ids are shared by all of this; browserExit ends the session by dropping the screen, the
 * session callback and the waiting ids.
 */
#include "plugins/inappbrowser/TSRWKInAppBrowser.h"

#include "base/Dispatcher.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/Text.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "core/TSRURLOpener.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/inappbrowser/BrowserLayout.h"
#include "plugins/inappbrowser/InAppBrowserPresenter.h"
#include "plugins/inappbrowser/InAppBrowserScreen.h"

#include <algorithm>

namespace tsr {

namespace {

using inappbrowser::InjectionKind;

// Holds the plugin weakly, so the slot does not keep it alive; getInstance gives null once it is
// destroyed.
std::weak_ptr<TSRWKInAppBrowser>& instanceSlot()
{
    static std::weak_ptr<TSRWKInAppBrowser> instance;
    return instance;
}

// The page's URL text as a URL: as written when it parses, else with the characters a URL
// cannot hold escaped (escapes already written are kept).
std::optional<Url> urlFromText(const std::string& text)
{
    if (auto url = Url::parse(text))
        return url;
    return Url::parse(text::percentEncode(text, "-._~:/?#[]@!$&'()*+,;=%"));
}

// Tells which script results are not worth a log line: null, "", {} and []. The values 0 and false
// are not empty and do get logged.
bool isEmptyResult(const Value& value)
{
    return value.is_null() || ((value.is_string() || value.is_object() || value.is_array()) && value.empty());
}

} // namespace

TSRWKInAppBrowser::TSRWKInAppBrowser(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_presenter(creation.presenters.make<InAppBrowserPresenter>(creation.presenterContext()))
{
}

TSRWKInAppBrowser::~TSRWKInAppBrowser()
{
    // Covers destruction with a screen still held; dispose and browserExit empty the pointer
    // themselves, so the screen is not torn down a second time here.
    if (m_screen)
        m_screen->tearDown();
}

const TSRPlugin::ActionTable& TSRWKInAppBrowser::actions() const
{
    static const ActionTable table = {
        { "open", action(&TSRWKInAppBrowser::open) },
        { "close", action(&TSRWKInAppBrowser::close) },
        { "show", action(&TSRWKInAppBrowser::show) },
        { "hide", action(&TSRWKInAppBrowser::hide) },
        { "injectScriptCode", action(&TSRWKInAppBrowser::injectScriptCode) },
        { "injectScriptFile", action(&TSRWKInAppBrowser::injectScriptFile) },
        { "injectStyleCode", action(&TSRWKInAppBrowser::injectStyleCode) },
        { "injectStyleFile", action(&TSRWKInAppBrowser::injectStyleFile) },
        { "loadAfterBeforeload", action(&TSRWKInAppBrowser::loadAfterBeforeload) },
    };
    return table;
}

void TSRWKInAppBrowser::pluginInitialize()
{
    // shared_from_this works only once a shared_ptr owns the object, so this cannot move into the
    // constructor.
    instanceSlot() = std::static_pointer_cast<TSRWKInAppBrowser>(shared_from_this());
    m_beforeload.clear();
    m_waitForBeforeload = false;
}

std::shared_ptr<TSRWKInAppBrowser> TSRWKInAppBrowser::getInstance() { return instanceSlot().lock(); }

void TSRWKInAppBrowser::onReset() { closeBrowser(); }

void TSRWKInAppBrowser::dispose()
{
    // The application is going away: the window goes with it, and nobody is left to hear
    // an "exit".
    if (auto screen = std::exchange(m_screen, nullptr))
        screen->tearDown();
    // Dropped without a final event. Emptying the list of waiting ids also means that a late
    // answer from the page reaches no callback.
    m_callbackId.reset();
    m_pendingInjections.clear();
    TSRPlugin::dispose();
}

// ---- page actions ----

void TSRWKInAppBrowser::open(const TSRInvokedUrlCommand& command)
{
    const Value urlArgument = command.argumentAtIndex(0, Value(), ValueClass::String);
    if (!urlArgument.is_string()) {
        // Both failures in this method answer the call's own callback and leave m_callbackId
        // alone, so a running session goes on reporting where it did before.
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "incorrect number of arguments");
        result.setKeepCallback(true);
        sendPluginResult(result, command);
        return;
    }
    const std::string urlText = urlArgument.get<std::string>();
    std::string target = command.stringArgument(1, "_self");
    const std::string options = command.stringArgument(2, "");

    auto engine = webViewEngine();
    const auto base = engine ? engine->URL() : std::nullopt;
    std::optional<Url> url = base ? base->resolve(urlText) : std::nullopt;
    // Fallback for text the base could not resolve, or for when there is no base: it is parsed
    // alone, with escaping if needed, so that "a b.html" can become "a%20b.html".
    if (!url)
        url = urlFromText(urlText);
    // The fallback may yield a relative URL, which has no scheme. It is resolved against the base
    // now that it is in a form that parses; if it still has no scheme, the check below rejects it.
    if (url && base && url->scheme().empty())
        url = base->resolve(url->absoluteString());
    if (!url || url->scheme().empty()) {
        logf("ERROR: InAppBrowser cannot open '{}': not a valid URL", cutForLog(urlText));
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "invalid url");
        result.setKeepCallback(true);
        sendPluginResult(result, command);
        return;
    }

    // The running session's events move to this call only once it is a valid one: an
    // `open` without a usable URL must not take them away from the session's callback.
    m_callbackId = command.callbackId();

    // Overrides the target the page asked for, "_self" included.
    if (isSystemUrl(*url))
        target = "_system";

    if (target == "_self") {
        // The application's navigation policy decides whether the page may go there.
        if (engine)
            engine->loadRequest(TSRURLRequest::withURL(*url));
    } else if (target == "_system") {
        openInSystem(*url);
    } else {
        openInInAppBrowser(*url, options);
    }

    // Acknowledges the call. The callback has to stay open, because the session's later events are
    // sent to the same id.
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    result.setKeepCallback(true);
    sendPluginResult(result, command);
}

void TSRWKInAppBrowser::close(const TSRInvokedUrlCommand&) { closeBrowser(); }

// Only asks the screen to close. The session state stays in place until browserExit, which sends
// "exit" and releases the screen.
void TSRWKInAppBrowser::closeBrowser()
{
    if (!m_screen) {
        logLine("IAB.close() called but it was already closed.");
        return;
    }
    m_screen->close();
}

void TSRWKInAppBrowser::show(const TSRInvokedUrlCommand&) { showBrowser(false); }

void TSRWKInAppBrowser::showBrowser(bool noAnimate)
{
    if (!m_screen) {
        logLine("Tried to show IAB after it was closed.");
        return;
    }
    // The work runs later on the main dispatcher, when the plugin may be gone or the screen closed
    // or replaced. Weak pointers keep neither alive, and the comparison with m_screen stops a
    // stale task from presenting a screen that is no longer the current one.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    std::weak_ptr<InAppBrowserScreen> weakScreen = m_screen;
    Dispatcher::shared().dispatchMain([weakSelf, weakScreen, noAnimate] {
        auto self = std::static_pointer_cast<TSRWKInAppBrowser>(weakSelf.lock());
        auto screen = weakScreen.lock();
        if (self && screen && self->m_screen == screen)
            screen->present(!noAnimate);
    });
}

void TSRWKInAppBrowser::hide(const TSRInvokedUrlCommand&)
{
    if (!m_screen) {
        logLine("Tried to hide IAB after it was closed.");
        return;
    }
    // Same guard as in showBrowser: a dismissal queued for one screen must not act on a later one.
    // The screen stays in m_screen, so a following show can present it again.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    std::weak_ptr<InAppBrowserScreen> weakScreen = m_screen;
    Dispatcher::shared().dispatchMain([weakSelf, weakScreen] {
        auto self = std::static_pointer_cast<TSRWKInAppBrowser>(weakSelf.lock());
        auto screen = weakScreen.lock();
        if (self && screen && self->m_screen == screen)
            screen->dismiss(true);
    });
}

void TSRWKInAppBrowser::loadAfterBeforeload(const TSRInvokedUrlCommand& command)
{
    // Logged only; the URL is still loaded when there is a screen and a usable argument.
    if (m_beforeload.empty())
        logLine("unexpected loadAfterBeforeload called without feature beforeload=get|post");
    if (!m_screen) {
        logLine("Tried to invoke loadAfterBeforeload on IAB after it was closed.");
        return;
    }
    const Value argument = command.argumentAtIndex(0, Value(), ValueClass::String);
    const auto url = argument.is_string() ? urlFromText(argument.get<std::string>()) : std::nullopt;
    if (!url) {
        logLine("loadAfterBeforeload called with nil argument, ignoring.");
        return;
    }
    // Opens the gate before navigating. Otherwise decidePolicyForNavigationAction would hold the
    // approved URL back again and send another "beforeload" for it.
    m_waitForBeforeload = false;
    navigateWhenReady(*url);
}

void TSRWKInAppBrowser::injectScriptCode(const TSRInvokedUrlCommand& command)
{
    injectDeferredObject(command, InjectionKind::ScriptCode);
}

void TSRWKInAppBrowser::injectScriptFile(const TSRInvokedUrlCommand& command)
{
    injectDeferredObject(command, InjectionKind::ScriptFile);
}

void TSRWKInAppBrowser::injectStyleCode(const TSRInvokedUrlCommand& command)
{
    injectDeferredObject(command, InjectionKind::StyleCode);
}

void TSRWKInAppBrowser::injectStyleFile(const TSRInvokedUrlCommand& command)
{
    injectDeferredObject(command, InjectionKind::StyleFile);
}

// ---- opening ----

void TSRWKInAppBrowser::openInSystem(const Url& url)
{
    TSRURLOpener::shared().openURLReportingOutcome(url, [url](bool opened) {
        // What nobody on the desktop could open may still be the application's own: the
        // plugins' open-URL handling gets to see it.
        if (!opened)
            NotificationCenter::defaultCenter().post(TSRPluginHandleOpenURLNotification, url);
    });
}

void TSRWKInAppBrowser::openInInAppBrowser(const Url& url, const std::string& optionString)
{
    const auto options = TSRInAppBrowserOptions::parseOptions(optionString);
    if (!m_presenter) {
        logf("ERROR: InAppBrowser cannot open {}: there is no browser screen on this platform", url.absoluteString());
        return;
    }

    // The clean-ups run in the background of the web view framework; the browser's first
    // load waits for them (navigateWhenReady), so no page loads with the data the page
    // asked to remove.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // Completion shared by the clean-ups. It holds the plugin weakly, since a clean-up can finish
    // after the plugin is gone; a null line means there is nothing to log.
    auto finished = [weakSelf](const char* line) {
        if (line)
            logLine(line);
        if (auto self = std::static_pointer_cast<TSRWKInAppBrowser>(weakSelf.lock()))
            self->cleanUpFinished();
    };
    if (options.cleardata) {
        // Counted before the clean-up starts, so a completion that arrives at once finds itself in
        // the count. With cleardata and clearcache both set the count reaches 2, and the load
        // waits for both.
        ++m_cleanUpsRunning;
        // The website data manager reaches the network process itself, where cookies and
        // caches live, so the web views need no new process for the removal to hold.
        m_presenter->removeAllWebsiteData([finished] { finished("Removed all WKWebView data"); });
    }
    if (options.clearcache) {
        ++m_cleanUpsRunning;
        m_presenter->deleteAllCookies([finished] { finished(nullptr); });
    }
    if (options.clearsessioncache) {
        ++m_cleanUpsRunning;
        m_presenter->deleteSessionCookies([finished] { finished(nullptr); });
    }

    // An open while a screen exists reuses that screen. The options passed to createScreen then
    // have no effect, and only the settings applied below change.
    if (!m_screen) {
        auto delegate = commandDelegate();
        static const TSRPreferences noSettings;
        m_screen = m_presenter->createScreen(options, delegate ? delegate->settings() : noSettings);
        if (!m_screen) {
            logf("ERROR: InAppBrowser cannot open {}: the browser screen could not be made", url.absoluteString());
            return;
        }
        m_screen->setNavigationDelegate(std::static_pointer_cast<TSRWKInAppBrowser>(shared_from_this()));
    }

    m_screen->showLocationBar(options.location);
    m_screen->showToolBar(options.toolbar, options.toolbarposition);
    if (options.closebuttoncaption || options.closebuttoncolor) {
        m_screen->setCloseButtonTitle(options.closebuttoncaption, options.closebuttoncolor,
            inappbrowser::closeButtonIndex(options.hidenavigationbuttons, options.lefttoright));
    }

    // Compared in lower case, so "PageSheet" matches; a missing or unknown name gives full screen.
    // The transition below works the same way, with CoverVertical as its fallback.
    const std::string presentation = toLower(options.presentationstyle.value_or(""));
    m_screen->setModalPresentationStyle(presentation == "pagesheet" ? BrowserPresentationStyle::PageSheet
            : presentation == "formsheet"                          ? BrowserPresentationStyle::FormSheet
                                                                   : BrowserPresentationStyle::FullScreen);
    const std::string transition = toLower(options.transitionstyle.value_or(""));
    m_screen->setModalTransitionStyle(transition == "fliphorizontal" ? BrowserTransitionStyle::FlipHorizontal
            : transition == "crossdissolve"                         ? BrowserTransitionStyle::CrossDissolve
                                                                    : BrowserTransitionStyle::CoverVertical);

    // The gate must be set before navigateWhenReady, because the first load is already subject to
    // it. Any non-empty mode arms the wait, but only "yes" and "get" make the policy check use it.
    m_beforeload = options.gateMode();
    m_waitForBeforeload = !m_beforeload.empty();

    navigateWhenReady(url);
    // A hidden browser loads its page all the same and is presented when the page calls show.
    if (!options.hidden)
        showBrowser(false);
}

void TSRWKInAppBrowser::navigateWhenReady(const Url& url)
{
    // Keeps one URL only: a second request during the clean-ups replaces the first, and
    // cleanUpFinished loads the last one.
    if (m_cleanUpsRunning > 0) {
        m_navigationAfterCleanUp = url;
        return;
    }
    if (m_screen)
        m_screen->navigateTo(url);
}

void TSRWKInAppBrowser::cleanUpFinished()
{
    // Clamped at zero, so an extra completion cannot make the count negative and let a later
    // clean-up go unnoticed.
    m_cleanUpsRunning = std::max(0, m_cleanUpsRunning - 1);
    if (m_cleanUpsRunning > 0)
        return;
    // Takes the URL out before loading, so it is loaded once. The browser may have been closed
    // while the clean-ups ran, hence the check for a screen.
    if (auto url = std::exchange(m_navigationAfterCleanUp, std::nullopt); url && m_screen)
        m_screen->navigateTo(*url);
}

// ---- injection ----

void TSRWKInAppBrowser::injectDeferredObject(const TSRInvokedUrlCommand& command, InjectionKind kind)
{
    if (!m_screen) {
        logf("Tried to {} into IAB after it was closed.", command.methodName());
        return;
    }
    const Value source = command.argumentAtIndex(0, Value(), ValueClass::String);
    if (!source.is_string()) {
        logf("{} called without text as argument 0, ignoring.", command.methodName());
        return;
    }
    const auto& id = command.callbackId();
    // A command can carry the id "INVALID" in place of a real one; it is treated like no id, so no
    // answer is requested or awaited.
    const bool hasCallbackId = id && *id != "INVALID";
    const auto script = inappbrowser::injectionScript(kind, source.get<std::string>(), hasCallbackId ? id : std::nullopt);

    // Makes a completion handler that owns a copy of the script, because the result can arrive
    // after this method has returned.
    auto logOutcome = [](const std::string& script) {
        return [script](const TSRJavaScriptResult& result) {
            if (result.error)
                logf("evaluateJavaScript error : {} : {}", *result.error, cutForLog(script));
            else if (!isEmptyResult(result.value))
                logLine(result.value.is_string() ? result.value.get<std::string>() : result.value.dump());
        };
    };
    const std::string definition = inappbrowser::messageHandlerDefinitionScript();
    // Evaluated before every injection, since a newly loaded page has a fresh window without the
    // function. Where it is already defined, the script does nothing.
    m_screen->evaluateJavaScript(definition, logOutcome(definition));
    if (!script) {
        logf("ERROR: {}: the source is not valid UTF-8 text; nothing was injected", command.methodName());
        return;
    }
    // Registered before the script runs, so that the answer finds its id waiting. Invalid source
    // text has returned above and leaves no id behind.
    if (hasCallbackId)
        m_pendingInjections.add(*id);
    m_screen->evaluateJavaScript(*script, logOutcome(*script));
}

// ---- what the screen tells the plugin ----

void TSRWKInAppBrowser::decidePolicyForNavigationAction(
    const BrowserNavigationAction& action, CompletionHandler<void(bool allow)> decisionHandler)
{
    // Each path below calls decisionHandler exactly once; a new early return has to do the same.
    const Url& url = action.request.url;
    const bool topLevel = action.isTopLevel();
    bool shouldStart = true;
    bool useBeforeload = false;
    std::optional<std::string> errorMessage;

    // In "post" mode the navigation is reported as a "loaderror" but not stopped here; it goes on
    // through the checks below. In "get" mode only top-level GET requests are gated.
    if (m_beforeload == "post") {
        errorMessage = "beforeload doesn't yet support POST requests";
    } else if (topLevel && (m_beforeload == "yes" || (m_beforeload == "get" && action.httpMethod == "GET"))) {
        useBeforeload = true;
    }

    // In "yes" mode, a click on a link arrives with the wait set: the page gets "beforeload" and
    // the load is refused. loadAfterBeforeload then clears the wait and navigates, and that
    // navigation passes this point.
    if (useBeforeload && m_waitForBeforeload) {
        sendEvent(Value { { "type", "beforeload" }, { "url", url.absoluteString() } });
        decisionHandler(false);
        return;
    }

    if (errorMessage) {
        logLine(*errorMessage);
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR,
            Value { { "type", "loaderror" }, { "url", url.absoluteString() }, { "code", "-1" }, { "message", *errorMessage } });
        result.setKeepCallback(true);
        sendEvent(result);
    }

    // Lowered first because schemes ignore case: "MAILTO:" goes to the desktop as "mailto:" does.
    // This applies to frames as well, unlike "loadstart", which is for top-level navigations only.
    const std::string scheme = toLower(url.scheme());
    const bool systemScheme = std::any_of(std::begin(kSystemSchemes), std::end(kSystemSchemes),
        [&](const char* candidate) { return scheme == candidate; });
    if (systemScheme) {
        if (m_screen)
            m_screen->stopLoading();
        openInSystem(url);
        shouldStart = false;
    } else if (m_callbackId && topLevel) {
        sendEvent(Value { { "type", "loadstart" }, { "url", url.absoluteString() } });
    }

    // Arms the gate again after letting the approved navigation through, so one approval covers
    // one gated navigation.
    if (useBeforeload)
        m_waitForBeforeload = true;

    if (!shouldStart) {
        decisionHandler(false);
        return;
    }
    if (action.hasTargetFrame) {
        decisionHandler(true);
        return;
    }
    // A link or script that asked for a new window: the browser has one window, so the
    // page loads in it instead.
    if (m_screen)
        m_screen->navigateTo(url);
    decisionHandler(false);
}

void TSRWKInAppBrowser::didStartProvisionalNavigation() { logLine("didStartProvisionalNavigation"); }

void TSRWKInAppBrowser::didFinishNavigation()
{
    if (!m_callbackId)
        return;
    // Prefers the address the web view reports and falls back to the screen's own record. With
    // neither, the event carries an empty URL. didFailNavigation does the same.
    std::optional<Url> url = m_screen ? m_screen->webViewURL() : std::nullopt;
    if (!url && m_screen)
        url = m_screen->currentURL();
    sendEvent(Value { { "type", "loadstop" }, { "url", url ? url->absoluteString() : std::string() } });
}

void TSRWKInAppBrowser::didFailNavigation(const BrowserNavigationError& error)
{
    if (!m_callbackId)
        return;
    std::optional<Url> url = m_screen ? m_screen->webViewURL() : std::nullopt;
    if (!url && m_screen)
        url = m_screen->currentURL();
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR,
        Value { { "type", "loaderror" }, { "url", url ? url->absoluteString() : std::string() }, { "code", error.code },
            { "message", error.message } });
    result.setKeepCallback(true);
    sendEvent(result);
}

void TSRWKInAppBrowser::didReceiveScriptMessage(Value body)
{
    // The shape of the body decides the route: an object is an injection's answer, and a string is
    // JSON text the page posted itself, sent on as a "message" event. Other bodies, and strings
    // that do not parse, are dropped.
    if (body.is_object()) {
        answerInjection(body);
        return;
    }
    if (!body.is_string() || !m_callbackId)
        return;
    auto data = readPageJson(body.get_ref<const std::string&>());
    if (!data)
        return;
    sendEvent(Value { { "type", "message" }, { "data", std::move(*data) } });
}

void TSRWKInAppBrowser::answerInjection(const Value& body)
{
    const auto id = body.find("id");
    // take comes last in the condition, so it runs only for a string id. It also removes the id,
    // which makes a second answer with the same id end up here.
    if (id == body.end() || !id->is_string() || !m_pendingInjections.take(id->get<std::string>())) {
        logf("InAppBrowser: dropped an answer from the browsed page for {}: no injection of this session waits "
             "for it",
            id == body.end() ? std::string("no id") : cutForLog(id->dump(), 200));
        return;
    }
    TSRPluginResult result;
    const auto data = body.find("d");
    // An answer without data, as from an element that has finished loading, reports an empty
    // array.
    if (data == body.end()) {
        result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value::array());
    } else {
        // The data must be JSON text holding an array: "[2]" is delivered as [2], while "2",
        // broken JSON or a value that is not a string gives JSON_EXCEPTION.
        Value parsed = data->is_string() ? readPageJson(data->get_ref<const std::string&>()).value_or(Value()) : Value();
        result = parsed.is_array() ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(parsed))
                                   : TSRPluginResult::resultWithStatus(TSRCommandStatus_JSON_EXCEPTION);
    }
    // Goes to the injection's own callback, not to the session's.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, id->get<std::string>());
}

void TSRWKInAppBrowser::browserExit()
{
    if (m_callbackId) {
        // Sent before the reset, because sendEvent needs m_callbackId. It is the session's last
        // event, so the callback is not kept.
        sendEvent(Value { { "type", "exit" } }, false);
        m_callbackId.reset();
    }
    m_pendingInjections.clear();
    // A load still waiting for clean-ups belongs to the ended session and must not appear in the
    // next one. The count stays, so clean-ups still running also delay the next open.
    m_navigationAfterCleanUp.reset();
    if (auto screen = std::exchange(m_screen, nullptr)) {
        screen->tearDown();
        // The screen may be the caller; it is released once its call has returned.
        Dispatcher::shared().dispatchMain([screen] { });
    }
}

void TSRWKInAppBrowser::sendEvent(const TSRPluginResult& result)
{
    auto delegate = commandDelegate();
    // Without an open session callback the event is dropped silently.
    if (m_callbackId && delegate)
        delegate->sendPluginResult(result, m_callbackId);
}

void TSRWKInAppBrowser::sendEvent(Value message, bool keepCallback)
{
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(message));
    result.setKeepCallback(keepCallback);
    sendEvent(result);
}

} // namespace tsr
