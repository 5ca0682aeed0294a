#pragma once

#include "platform/PlatformWebView.h"
#include "base/GObjectPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

// A WebKitGTK web view in the process's one web context.
class GtkPlatformWebView final : public PlatformWebView {
public:
    explicit GtkPlatformWebView(const PlatformWebViewConfiguration& configuration);
    ~GtkPlatformWebView() override;
    GtkPlatformWebView(const GtkPlatformWebView&) = delete;
    GtkPlatformWebView& operator=(const GtkPlatformWebView&) = delete;

    // The wrapper of a web view, or nullptr for one made elsewhere.
    static GtkPlatformWebView* fromWebView(WebKitWebView* view);
    WebKitWebView* webView() const { return m_view.get(); }
    void handleSchemeRequest(WebKitURISchemeRequest* request);

    void setDelegate(PlatformWebViewDelegate* delegate) override { m_delegate = delegate; }
    void loadRequestForPage(const TSRURLRequest& request) override;
    void loadRequest(const TSRURLRequest& request) override;
    void loadFileURL(const Url& url, const Url& readAccessURL) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override;
    std::optional<Url> url() const override;
    std::optional<std::string> title() const override;
    void reload() override;
    void setMinimumFontSize(double points) override;
    void setAllowsBackForwardNavigationGestures(bool allow) override;
    void setCustomUserAgent(const std::string& userAgent) override;
    std::string userAgent() const override;
    void setInspectable(bool inspectable) override;
    void setBackgroundColor(std::uint32_t rgba) override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void focus() override;
    bool installLongPressSuppressor(std::chrono::milliseconds minimumDuration, double allowableMovement) override;
    std::unique_ptr<PlatformWebView> createRelatedWebView() override;
    void snapshot(const std::filesystem::path& pngFile, std::function<void(bool ok)> completion) override;
    void* nativeHandle() const override { return m_view.get(); }
    void sendByteChannelToken(const std::string& documentId, const std::string& token) override;
    void sendBytesToPage(const std::string& token, const std::string& id, MemoryFile file) override;

private:
    struct MessageHandler;
    // A view sharing the process, settings and scripts of another (for new windows).
    explicit GtkPlatformWebView(WebKitWebView* related);

    void attach();
    PlatformNavigationAction navigationAction(WebKitNavigationAction* action, WebKitPolicyDecisionType type);
    // Loads once the page's content rules are in place (at once when they are).
    void whenRulesInPlace(std::function<void()> load);

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void onClose(WebKitWebView*, gpointer);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
    static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);

    GObjectPtr<WebKitWebView> m_view;
    // Set on the view that created the content manager; views opened from it share it.
    GObjectPtr<WebKitUserContentManager> m_contentManager;
    std::vector<std::unique_ptr<MessageHandler>> m_messageHandlers;
    GObjectPtr<GtkGesture> m_longPress;
    PlatformWebViewDelegate* m_delegate = nullptr;
    // Async completions hold this weakly to know the wrapper is still there.
    std::shared_ptr<GtkPlatformWebView*> m_self;

    // The URL this view was just asked to load itself: the next navigation to it is the
    // top-level document's (WebKit does not say which frame a navigation is for).
    std::optional<std::string> m_ownLoad;
    // Loads asked for before the page's content rules were in place.
    bool m_rulesInPlace = false;
    std::vector<std::function<void()>> m_waitingLoads;
    // Set by every load this view starts, so a failure's handler can tell whether the
    // delegate loaded a page of its own.
    bool m_expectingMainLoad = false;
    bool m_loadFailed = false;
};

} // namespace tsr::gtk
