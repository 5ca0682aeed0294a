#pragma once

#include "host/TSRWebViewEngineBase.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class Bundle;
class LUXAssetHandler;
class LUXMediaServer;
class TSRPreferences;
class UserDefaults;

// The alternate engine: the page runs from a real origin ("<scheme>://<hostname>", by
// default lumen://localhost) answered by LUXAssetHandler instead of from file URLs. The
// folder it serves can be switched at run time to a downloaded snapshot of the web
// application and kept for later launches; a new application version always starts from
// the bundle's own files again.
class TSRWKWebViewEngine : public TSRWebViewEngineBase {
public:
    static constexpr const char* kScriptMessageHandlerName = "tessara";
    static constexpr const char* kStopScrollHandlerName = "stopScroll";
    static constexpr const char* kServerBasePathKey = "serverBasePath";
    static constexpr const char* kLastBinaryVersionCodeKey = "lastBinaryVersionCode";
    static constexpr const char* kLastBinaryVersionNameKey = "lastBinaryVersionName";

    explicit TSRWKWebViewEngine(std::weak_ptr<TSRWebViewEngineProtocol> engine);
    ~TSRWKWebViewEngine() override;

    std::string className() const override { return "TSRWKWebViewEngine"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;

    // TSRWebViewEngineProtocol.
    void loadRequest(const TSRURLRequest& request) override;

    PlatformWebViewConfiguration createConfigurationFromSettings(const TSRPreferences& settings) const;
    void updateSettings(const TSRPreferences& settings) override;

    // The page origin, "<scheme>://<hostname>".
    const std::string& localServer() const { return m_localServer; }
    const std::string& basePath() const { return m_basePath; }
    LUXAssetHandler* handler() const { return m_handler.get(); }
    // Serves the page origin's media to the web view's media player; none when it could
    // not listen.
    LUXMediaServer* mediaServer() const { return m_mediaServer.get(); }

    // The folder served at launch: a stored snapshot when deploys are allowed and the
    // application version is unchanged, otherwise the bundle's web folder.
    std::string getStartPath(const TSRPreferences& settings) const;
    // Compares the bundle's version with the one seen last; a change stores the new version
    // and forgets the snapshot.
    static bool isNewBinary(const Bundle& bundle, UserDefaults& defaults);
    // Where downloaded snapshots of the web application live.
    static std::filesystem::path snapshotsDirectory(const Bundle& bundle);
    // Whether a web view that comes back to the foreground has lost its page.
    static bool shouldReloadWebView(const std::optional<Url>& location, const std::optional<std::string>& title)
    {
        return decideReload("TSRWKWebViewEngine", location, title);
    }

    // Page actions.
    void getServerBasePath(const TSRInvokedUrlCommand& command);
    void setServerBasePath(const TSRInvokedUrlCommand& command);
    void persistServerBasePath(const TSRInvokedUrlCommand& command);

    // PlatformWebViewDelegate.
    void didReceiveScriptMessage(PlatformWebView& webView, const std::string& handlerName, Value body) override;
    bool decidePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    std::optional<bool> subframePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action) override;
    // Beyond the error page, the failure is shown in an alert.
    void didFailNavigation(PlatformWebView& webView, const std::string& message, bool provisional) override;

private:
    std::optional<PlatformUserScript> wkPluginScript(const Bundle& bundle) const;
    std::optional<PlatformUserScript> autoTessarify(const Bundle& bundle) const;
    void handleTessaraMessage(Value body);
    void handleStopScroll();
    void keyboardDisplayDoesNotRequireUserAction();

    std::shared_ptr<LUXAssetHandler> m_handler;
    std::unique_ptr<LUXMediaServer> m_mediaServer;
    std::string m_basePath;
    std::string m_localServer;
};

} // namespace tsr
