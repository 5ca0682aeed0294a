#pragma once

#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "host/TSRPlatformWebViewProvider.h"
#include "platform/PlatformWebView.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class TSRPreferences;
class TSRURLSchemeHandler;
class TSRWebViewUIDelegate;

// The default engine: it wraps the platform web view the page runs in, receives the page's
// commands through the "tessara" script message handler, evaluates scripts for the command
// delegate, applies the web view preferences, serves the page as file URLs or through the
// application scheme and puts every navigation to the plugins. The engine is a plugin; its
// web view is built when the host registers it.
class TSRWebViewEngine : public TSRPlugin,
                         public TSRWebViewEngineProtocol,
                         public TSRPlatformWebViewProvider,
                         public PlatformWebViewDelegate {
public:
    static constexpr const char* kScriptMessageHandlerName = "tessara";

    explicit TSRWebViewEngine(std::weak_ptr<TSRWebViewEngineProtocol> engine);
    ~TSRWebViewEngine() override;

    std::string className() const override { return "TSRWebViewEngine"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    // TSRWebViewEngineProtocol.
    void loadRequest(const TSRURLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override;
    std::optional<Url> URL() const override;
    bool canLoadRequest(const TSRURLRequest& request) const override;
    void updateWithInfo(const std::map<std::string, std::any>& info) override;
    void* engineWebView() const override;
    std::string engineClassName() const override { return className(); }

    PlatformWebView* platformWebView() const override { return m_webView.get(); }

    // The configuration the web view is created with, from the preferences.
    PlatformWebViewConfiguration createConfigurationFromSettings(const TSRPreferences& settings) const;
    // Applies the preferences that may change during the web view's life.
    void updateSettings(const TSRPreferences& settings);
    // Whether a web view that comes back to the foreground has lost its page.
    static bool shouldReloadWebView(const std::optional<Url>& location, const std::optional<std::string>& title);

    bool isFileScheme() const { return m_isFileScheme; }
    // "<scheme>://<host>" of the application scheme; nothing in file mode.
    const std::optional<std::string>& assetsURL() const { return m_assetsURL; }
    TSRURLSchemeHandler* schemeHandler() const { return m_schemeHandler.get(); }
    TSRWebViewUIDelegate* uiDelegate() const { return m_uiDelegate.get(); }

    // Page action.
    void allowsBackForwardNavigationGestures(const TSRInvokedUrlCommand& command);

    // PlatformWebViewDelegate.
    void didReceiveScriptMessage(PlatformWebView& webView, const std::string& handlerName, Value body) override;
    bool decidePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    void didStartProvisionalNavigation(PlatformWebView& webView) override;
    void didFinishNavigation(PlatformWebView& webView) override;
    void didFailNavigation(PlatformWebView& webView, const std::string& message, bool provisional) override;
    void webContentProcessDidTerminate(PlatformWebView& webView) override;
    PlatformWebView* createWebView(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    void webViewDidClose(PlatformWebView& webView) override;
    void runScriptDialog(PlatformWebView& webView, const ScriptDialogRequest& request,
        std::function<void(const ScriptDialogResponse&)> completion) override;
    void startSchemeTask(PlatformWebView& webView, const std::shared_ptr<TSRSchemeTask>& task) override;
    void stopSchemeTask(PlatformWebView& webView, const std::shared_ptr<TSRSchemeTask>& task) override;

private:
    void onAppWillEnterForeground();
    std::optional<Url> rewriteFileURL(const Url& url) const;

    std::unique_ptr<PlatformWebView> m_webView;
    std::unique_ptr<TSRWebViewUIDelegate> m_uiDelegate;
    std::shared_ptr<TSRURLSchemeHandler> m_schemeHandler;
    std::optional<std::string> m_assetsURL;
    bool m_isFileScheme = true;
    // Set while the error page loads, so a failing error page does not load itself again.
    bool m_loadingErrorPage = false;
    // The address of HTML handed to loadHTMLString, until the web view asks about it.
    std::optional<std::string> m_ownHTMLLoad;
    NotificationCenter::Token m_foregroundObserver;
};

} // namespace tsr
