#pragma once

#include "base/NotificationCenter.h"
#include "core/TSRByteChannel.h"
#include "core/TSRPlugin.h"
#include "core/TSRScriptPipeline.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "host/TSRPlatformWebViewProvider.h"
#include "platform/PlatformWebView.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tsr {

class TSRCommandDelegate;
class TSRPreferences;
class TSRSchemeTaskHandler;
class TSRViewController;
class TSRWebViewUIDelegate;

// What both web view engines do alike: they own the platform web view and its panels, pass
// the engine calls on to the web view, post navigation events as notifications, replace a
// failed load by the host's error page, reload a web view whose content process ended, and
// reload a lost page when the application returns to the foreground. Log lines carry the
// engine's class name. Main thread only.
class TSRWebViewEngineBase : public TSRPlugin,
                             public TSRWebViewEngineProtocol,
                             public TSRPlatformWebViewProvider,
                             public PlatformWebViewDelegate,
                             private TSRByteChannel::Port {
public:
    ~TSRWebViewEngineBase() override;

    void dispose() override;

    // TSRWebViewEngineProtocol.
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    // Through the engine's script pipeline, so the bridge's scripts can share round trips.
    void evaluateBridgeScript(TSRBridgeScript script, TSRJavaScriptCompletion completion) override;
    std::optional<Url> URL() const override;
    // The desktop web view loads file URLs with read access to a folder, so every URL can
    // be loaded.
    bool canLoadRequest(const TSRURLRequest& request) const override;
    // Only the web view preferences can change after the web view is created; script
    // message handlers and delegates of other objects cannot be attached to it.
    void updateWithInfo(const std::map<std::string, std::any>& info) override;
    void* engineWebView() const override;
    std::string engineClassName() const override { return className(); }

    PlatformWebView* platformWebView() const override { return m_webView.get(); }

    // Applies the preferences that may change during the web view's life.
    virtual void updateSettings(const TSRPreferences& settings) = 0;

    // The page-side bridge script for bundles that carry none: pages of a bundle without
    // <www folder>/js/tessara.js get it before their own scripts run (top frame only), so a
    // bundle runs without a copy of the script being written into it. Set by the program
    // before the engine builds its web view; nothing by default.
    static void setFallbackBridgeScript(std::optional<std::string> source);

    TSRWebViewUIDelegate* uiDelegate() const { return m_uiDelegate.get(); }

    // Grows with every script sent to the page and every message the page sends; watched
    // while the application ends (see TSRPageSettler).
    std::uint64_t pageActivity() const { return m_pageActivity; }
    // A script that does nothing, sent after everything sent before it; done runs once the
    // page has answered (or the evaluation failed), at once when the page's process has
    // ended while the application ends. Not counted as activity.
    void pageRoundTrip(std::function<void()> done);
    // The application is ending: a page whose process ends from now on (the end of the
    // session takes every process of the user) is not loaded again, since nothing would
    // run it and its start-up would only delay the end.
    void applicationEnds() { m_applicationEnding = true; }
    // How long after its process ended a page is loaded again.
    static constexpr std::chrono::milliseconds kReloadAfterProcessEnd { 100 };

    // PlatformWebViewDelegate.
    void didStartProvisionalNavigation(PlatformWebView& webView) override;
    void didCommitNavigation(PlatformWebView& webView) override;
    void didFinishNavigation(PlatformWebView& webView) override;
    void didFailNavigation(PlatformWebView& webView, const std::string& message, bool provisional) override;
    void webContentProcessDidTerminate(PlatformWebView& webView) override;
    void runScriptDialog(PlatformWebView& webView, const ScriptDialogRequest& request, ScriptDialogCompletion completion) override;
    void startSchemeTask(PlatformWebView& webView, const std::shared_ptr<TSRSchemeTask>& task) override;
    void stopSchemeTask(PlatformWebView& webView, const std::shared_ptr<TSRSchemeTask>& task) override;
    void didRequestByteChannel(PlatformWebView& webView, const std::string& documentId, const std::string& documentOrigin) override;
    void didReceivePageBytes(PlatformWebView& webView, const std::string& token, const std::string& id, MemoryFile file) override;

protected:
    explicit TSRWebViewEngineBase(std::weak_ptr<TSRWebViewEngineProtocol> engine);

    // The preferences to start with: the command delegate's, or none without one.
    const TSRPreferences& startSettings() const;
    std::shared_ptr<TSRViewController> hostViewController() const;

    // Panels titled with the application's name, on the host's window.
    void createUIDelegate(bool allowNewWindows);
    // The page's console goes to the program's log.
    static void addConsoleForwarding(PlatformWebViewConfiguration& configuration);
    // Adds the fallback bridge script when there is one and the host's bundle lacks its own.
    void addFallbackBridgeScript(PlatformWebViewConfiguration& configuration) const;
    // Every message from the page counts as activity.
    void notePageActivity() { ++m_pageActivity; }
    // The engine asks its web view to load a page of its own (the start page first).
    void noteOwnLoad(const Url& url);
    // Decides a navigation of the web view with the plugins. A page the engine loaded itself
    // that they refuse leaves the window blank, so the log then says why and what
    // config.xml needs.
    bool decideWithPlugins(const PlatformNavigationAction& action);
    // For a navigation whose frame the web view does not know: the plugins' decision for a
    // frame inside the page when their decision depends on the frame.
    std::optional<bool> pluginsSubframePolicy(const PlatformNavigationAction& action);
    // "AppendUserAgent" is appended to the user agent unless "OverrideUserAgent" replaces it.
    static void applyAppendUserAgent(PlatformWebViewConfiguration& configuration, const TSRPreferences& settings);
    // Creates the web view with this engine as its delegate; false, logged, without one.
    bool createPlatformWebView(const PlatformWebViewConfiguration& configuration);
    // Logs that a lost page is reloaded on return to the foreground, and does so from now on.
    void observeForeground();
    // Offers the host's byte channel to pages of the origin the engine serves ("file://",
    // "app://localhost") in its web view.
    void attachByteChannel(const std::string& servedOrigin);
    // The message of a failed load.
    static std::string failureText(const std::string& message);
    // Whether a web view that comes back to the foreground has lost its page, with the
    // engine's four log lines.
    static bool decideReload(
        const std::string& engineName, const std::optional<Url>& location, const std::optional<std::string>& title);

    // A file URL moved onto the page origin: the same absolute path under the origin, or
    // startURL for the start page's file. Its query and fragment are carried over. The
    // start file is found through the command delegate from the start page.
    static std::optional<std::filesystem::path> startPageFile(
        const std::shared_ptr<TSRCommandDelegate>& delegate, const std::string& startPage);
    static std::optional<Url> rewriteFileURL(const Url& url, const std::string& origin,
        const std::optional<std::filesystem::path>& startFile, const std::string& startURL);

    std::unique_ptr<PlatformWebView> m_webView;
    std::unique_ptr<TSRWebViewUIDelegate> m_uiDelegate;
    // The handler of the page's custom scheme, if the engine serves one.
    std::shared_ptr<TSRSchemeTaskHandler> m_schemeTaskHandler;

private:
    void onAppWillEnterForeground();
    void detachByteChannel();
    // TSRByteChannel::Port, on the engine's web view.
    void sendToken(const std::string& documentId, const std::string& token) override;
    void sendResultBytes(const std::string& token, const std::string& id, MemoryFile file) override;

    // Every evaluation in the web view goes through it, in order.
    TSRScriptPipeline m_scripts;
    // Set while the error page loads, so a failing error page does not load itself again.
    bool m_loadingErrorPage = false;
    std::uint64_t m_pageActivity = 0;
    void noteProcessGoneWhileEnding();
    bool m_applicationEnding = false;
    // The page's process ended while the application ends.
    bool m_pageProcessGone = false;
    // The first page the engine loaded (its start page) and the latest one.
    std::optional<std::string> m_firstOwnLoad;
    std::optional<std::string> m_latestOwnLoad;
    // The engine's own pages whose refusal the log has explained.
    std::set<std::string> m_refusalsReported;
    NotificationCenter::Token m_foregroundObserver;
    std::shared_ptr<TSRByteChannel> m_byteChannel;
};

} // namespace tsr
