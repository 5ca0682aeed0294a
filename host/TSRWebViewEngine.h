#pragma once

#include "host/TSRWebViewEngineBase.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class TSRPreferences;
class TSRURLSchemeHandler;

// The default engine: it wraps the platform web view the page runs in, receives the page's
// commands through the "tessara" script message handler, evaluates scripts for the command
// delegate, applies the web view preferences, serves the page as file URLs or through the
// application scheme and puts every navigation to the plugins. The engine is a plugin; its
// web view is built when the host registers it.
class TSRWebViewEngine : public TSRWebViewEngineBase {
public:
    static constexpr const char* kScriptMessageHandlerName = "tessara";

    explicit TSRWebViewEngine(std::weak_ptr<TSRWebViewEngineProtocol> engine);

    std::string className() const override { return "TSRWebViewEngine"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;

    // TSRWebViewEngineProtocol.
    void loadRequest(const TSRURLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;

    // The configuration the web view is created with, from the preferences.
    PlatformWebViewConfiguration createConfigurationFromSettings(const TSRPreferences& settings) const;
    void updateSettings(const TSRPreferences& settings) override;
    // Whether a web view that comes back to the foreground has lost its page.
    static bool shouldReloadWebView(const std::optional<Url>& location, const std::optional<std::string>& title)
    {
        return decideReload("TSRWebViewEngine", location, title);
    }

    bool isFileScheme() const { return m_isFileScheme; }
    // "<scheme>://<host>" of the application scheme; nothing in file mode.
    const std::optional<std::string>& assetsURL() const { return m_assetsURL; }
    TSRURLSchemeHandler* schemeHandler() const { return m_schemeHandler.get(); }

    // Page action.
    void allowsBackForwardNavigationGestures(const TSRInvokedUrlCommand& command);

    // PlatformWebViewDelegate.
    void didReceiveScriptMessage(PlatformWebView& webView, const std::string& handlerName, Value body) override;
    bool decidePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    std::optional<bool> subframePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    PlatformWebView* createWebView(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    void webViewDidClose(PlatformWebView& webView) override;

private:
    std::shared_ptr<TSRURLSchemeHandler> m_schemeHandler;
    std::optional<std::string> m_assetsURL;
    bool m_isFileScheme = true;
    // The address of HTML handed to loadHTMLString, until the web view asks about it.
    std::optional<std::string> m_ownHTMLLoad;
};

} // namespace tsr
