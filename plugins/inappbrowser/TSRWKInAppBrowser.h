#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/inappbrowser/InAppBrowserNavigationDelegate.h"
#include "plugins/inappbrowser/InjectionScripts.h"
#include "plugins/inappbrowser/PendingInjections.h"
#include "plugins/inappbrowser/TSRInAppBrowserOptions.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class InAppBrowserPresenter;
class InAppBrowserScreen;
class TSRPluginResult;

// The in-app browser: `open` loads a URL in the application's own web view ("_self"),
// hands it to the desktop ("_system") or opens it in a browser screen of its own (any other
// target), whose events ("loadstart", "beforeload", "loadstop", "loaderror", "message",
// "exit") go to the callback of that `open`. The page can hide and show the screen, inject
// scripts and styles into the browsed page, and hold back top-level navigations until it
// approves them ("beforeload"). Main thread only.
class TSRWKInAppBrowser : public TSRPlugin, public InAppBrowserNavigationDelegate {
public:
    // Schemes that go to the desktop instead of loading in the browser.
    static constexpr const char* kSystemSchemes[] = { "itms-appss", "itms-apps", "tel", "sms", "mailto", "geo" };
    // The host of the media store's web links, which go to the desktop whatever the target.
    static constexpr const char* kMediaStoreHost = "itunes.apple.com";

    explicit TSRWKInAppBrowser(const TSRPluginCreation& creation);
    ~TSRWKInAppBrowser() override;

    std::string className() const override { return "TSRWKInAppBrowser"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void onReset() override;
    void dispose() override;

    // The instance initialised last, or nullptr.
    static std::shared_ptr<TSRWKInAppBrowser> getInstance();

    // Page actions.
    void open(const TSRInvokedUrlCommand& command);
    void close(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);
    void injectScriptCode(const TSRInvokedUrlCommand& command);
    void injectScriptFile(const TSRInvokedUrlCommand& command);
    void injectStyleCode(const TSRInvokedUrlCommand& command);
    void injectStyleFile(const TSRInvokedUrlCommand& command);
    void loadAfterBeforeload(const TSRInvokedUrlCommand& command);

    // InAppBrowserNavigationDelegate.
    void decidePolicyForNavigationAction(
        const BrowserNavigationAction& action, CompletionHandler<void(bool allow)> decisionHandler) override;
    void didStartProvisionalNavigation() override;
    void didFinishNavigation() override;
    void didFailNavigation(const BrowserNavigationError& error) override;
    void didReceiveScriptMessage(Value body) override;
    void browserExit() override;

    bool isSystemUrl(const Url& url) const { return url.host() == kMediaStoreHost; }
    const std::string& beforeload() const { return m_beforeload; }
    bool waitForBeforeload() const { return m_waitForBeforeload; }
    const std::optional<std::string>& callbackId() const { return m_callbackId; }
    const std::shared_ptr<InAppBrowserScreen>& inAppBrowserViewController() const { return m_screen; }

private:
    void openInSystem(const Url& url);
    void openInInAppBrowser(const Url& url, const std::string& optionString);
    void showBrowser(bool noAnimate);
    void closeBrowser();
    // Loads the URL in the browser once the website data clean-ups asked for have finished.
    void navigateWhenReady(const Url& url);
    void cleanUpFinished();
    void injectDeferredObject(const TSRInvokedUrlCommand& command, inappbrowser::InjectionKind kind);
    void sendEvent(const TSRPluginResult& result);
    void sendEvent(Value message, bool keepCallback = true);
    void answerInjection(const Value& body);

    std::shared_ptr<InAppBrowserPresenter> m_presenter;
    std::shared_ptr<InAppBrowserScreen> m_screen;
    std::string m_beforeload;
    bool m_waitForBeforeload = false;
    std::optional<std::string> m_callbackId;
    inappbrowser::PendingInjections m_pendingInjections;
    // Clean-ups of website data still running, and the load that waits for them.
    int m_cleanUpsRunning = 0;
    std::optional<Url> m_navigationAfterCleanUp;
};

} // namespace tsr
