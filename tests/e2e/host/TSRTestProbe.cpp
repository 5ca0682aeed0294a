/*
 * Reports page loads to the log and lets a page drive the program from inside. Page loads arrive
 * through a notification observer that lives from pluginInitialize to dispose, and the page's text
 * follows later through a script callback. The actions look up the native window or web view
 * through the view controller and pass its handle to WindowEvents, whose bool result decides
 * between OK and an error.
 */
#include "TSRTestProbe.h"

#include "WindowEvents.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "host/TSRViewController.h"
#include "platform/PlatformWebView.h"
#include "platform/PlatformWindow.h"

namespace tsr::e2e {

const TSRPlugin::ActionTable& TSRTestProbe::actions() const
{
    static const ActionTable table {
        { "lifecycle", action(&TSRTestProbe::lifecycle) },
        { "tap", action(&TSRTestProbe::tap) },
        { "finish", action(&TSRTestProbe::finish) },
    };
    return table;
}

void TSRTestProbe::pluginInitialize()
{
    // The observer's lambda uses this object, so its token is kept for dispose to release.
    m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
        TSRPageDidLoadNotification, [this](const Notification&) { pageDidLoad(); }));
}

void TSRTestProbe::dispose()
{
    // The observers go first, so that no page load is handled while the base class is being
    // disposed of.
    m_observers.clear();
    TSRPlugin::dispose();
}

void TSRTestProbe::pageDidLoad()
{
    auto engine = webViewEngine();
    if (!engine)
        return;
    const auto url = engine->URL();
    logf("TestProbe: page loaded {}", url ? url->absoluteString() : std::string("(none)"));
    auto delegate = commandDelegate();
    if (!delegate || !delegate->settings().tessaraBoolSettingForKey("TestProbeReportsPageText", false))
        return;
    // Read now and captured by value, so the script callback needs neither the delegate nor this
    // object.
    const bool quit = delegate->settings().tessaraBoolSettingForKey("TestProbeQuitsAfterPageText", false);
    // A document without a body yields an empty string, which is logged as empty text and not as
    // unavailable.
    engine->evaluateJavaScript("document.body ? document.body.textContent : ''", [quit](const TSRJavaScriptResult& result) {
        if (result.value.is_string())
            logf("TestProbe: page text: {}", result.value.get<std::string>());
        else
            logf("TestProbe: page text unavailable: {}", result.error.value_or("not a string"));
        // Quitting waits until here so that the text line is logged first; it also happens when
        // the text could not be read.
        if (quit)
            WindowEvents::quitApplication();
    });
}

void* TSRTestProbe::windowHandle() const
{
    // Null when the view controller is of another type or has no window yet. The WindowEvents
    // senders turn a null handle into false, so lifecycle needs no check of its own.
    auto host = std::dynamic_pointer_cast<TSRViewController>(viewController());
    PlatformWindow* window = host ? host->window() : nullptr;
    return window ? window->nativeHandle() : nullptr;
}

void TSRTestProbe::lifecycle(const TSRInvokedUrlCommand& command)
{
    void* window = windowHandle();
    const std::string step = command.stringArgument(0);
    // Stays false for an unknown step, which then gets the error answer. The second event of a
    // pair is sent only if the first one could be.
    bool ok = false;
    // The order a window manager produces: a window is deactivated before it is minimised,
    // and restored before it is activated again.
    if (step == "background")
        ok = WindowEvents::sendFocusChange(window, false) && WindowEvents::sendIconified(window, true);
    else if (step == "foreground")
        ok = WindowEvents::sendIconified(window, false) && WindowEvents::sendFocusChange(window, true);
    sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                        : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "cannot send '" + step + "' events"),
        command);
}

void TSRTestProbe::tap(const TSRInvokedUrlCommand& command)
{
    auto host = std::dynamic_pointer_cast<TSRViewController>(viewController());
    PlatformWebView* webView = host ? host->webView() : nullptr;
    const bool ok = webView
        && WindowEvents::sendClick(webView->nativeHandle(), command.numberArgument(0), command.numberArgument(1));
    sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                        : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "cannot click the web view"),
        command);
}

void TSRTestProbe::finish(const TSRInvokedUrlCommand& command)
{
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
    // The quit is queued, not called here, so this action has returned and its answer has been
    // sent before the application is told to stop.
    Dispatcher::shared().dispatchMain([] { WindowEvents::quitApplication(); });
}

} // namespace tsr::e2e
