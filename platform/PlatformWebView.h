#pragma once

#include "base/CompletionHandler.h"
#include "base/MemoryFile.h"
#include "base/Url.h"
#include "base/Value.h"
#include "core/TSRURLRequest.h"
#include "core/TSRWebViewEngineProtocol.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class PlatformWebView;
class TSRSchemeTask;

// A script added to every page the web view loads.
struct PlatformUserScript {
    std::string source;
    // True injects before the page's own scripts run; false once the document has loaded.
    bool atDocumentStart = true;
    // True injects into the top frame only; false into every frame.
    bool mainFrameOnly = true;
};

// What a web view is created with. Everything here is fixed for the web view's life; the
// settings that may change later are setters on PlatformWebView.
struct PlatformWebViewConfiguration {
    // Names pages can post to with window.webkit.messageHandlers.<name>.postMessage().
    std::vector<std::string> scriptMessageHandlers;
    std::vector<PlatformUserScript> userScripts;
    // Custom schemes whose requests reach the delegate's startSchemeTask.
    std::vector<std::string> uriSchemes;
    // Text appended, after one blank, to the platform's default user agent.
    std::optional<std::string> applicationNameForUserAgent;
    bool allowsInlineMediaPlayback = false;
    // True when media may start playing only after a user gesture.
    bool mediaPlaybackRequiresUserAction = true;
    bool suppressesIncrementalRendering = false;
};

// Which frame a navigation is for.
enum class NavigationFrame {
    // The web view cannot say (yet); see PlatformWebViewDelegate::subframePolicyForNavigationAction.
    Unknown,
    // The top-level document of the web view.
    Main,
    // A frame inside the page.
    Subframe,
    // A new window the page asked for (window.open, target="_blank").
    NewWindow,
};

// A navigation the web view asks permission for.
struct PlatformNavigationAction {
    // The URL, and the top-level document's URL: the URL itself for the main frame, the
    // page's URL for a frame inside it, nothing when the frame is unknown or a new window.
    TSRURLRequest request;
    int navigationType = TSRNavigationTypeOther;
    NavigationFrame frame = NavigationFrame::Unknown;
    bool userGesture = false;

    bool targetsNewWindow() const { return frame == NavigationFrame::NewWindow; }
};

enum class ScriptDialogKind { Alert, Confirm, Prompt };

struct ScriptDialogRequest {
    ScriptDialogKind kind = ScriptDialogKind::Alert;
    std::string message;
    // The prompt's default text.
    std::string defaultText;
};

// How the page's dialog was answered: confirmed is the confirm result (and OK for a
// prompt); text is the prompt's answer, nothing when cancelled.
struct ScriptDialogResponse {
    bool confirmed = false;
    std::optional<std::string> text;
};

using ScriptDialogCompletion = CompletionHandler<void(const ScriptDialogResponse&)>;

// Receives what happens in a web view. Every call comes on the main thread; the defaults do
// nothing (and allow every navigation).
class PlatformWebViewDelegate {
public:
    virtual ~PlatformWebViewDelegate() = default;

    // The body is the delegate's to keep or move from.
    virtual void didReceiveScriptMessage(PlatformWebView& webView, const std::string& handlerName, Value body)
    {
        (void)webView, (void)handlerName, (void)body;
    }
    // True allows the navigation.
    virtual bool decidePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action)
    {
        (void)webView, (void)action;
        return true;
    }
    // Asked first when the web view does not know the navigation's frame: whether the
    // decision depends on it. Nothing: it does not, and decidePolicyForNavigationAction is
    // asked with the frame unknown. A value: the decision for a frame inside the page, which
    // the web view applies to a navigation that no action of the user started (one that the
    // user started is decided by decidePolicyForNavigationAction as the page's own). Must
    // not act on anything.
    virtual std::optional<bool> subframePolicyForNavigationAction(PlatformWebView& webView, const PlatformNavigationAction& action)
    {
        (void)webView, (void)action;
        return std::nullopt;
    }
    virtual void didStartProvisionalNavigation(PlatformWebView& webView) { (void)webView; }
    // The main frame committed a new document.
    virtual void didCommitNavigation(PlatformWebView& webView) { (void)webView; }
    virtual void didFinishNavigation(PlatformWebView& webView) { (void)webView; }
    // provisional is true when the load failed before the new page was committed.
    virtual void didFailNavigation(PlatformWebView& webView, const std::string& message, bool provisional)
    {
        (void)webView, (void)message, (void)provisional;
    }
    virtual void webContentProcessDidTerminate(PlatformWebView& webView) { (void)webView; }
    // The page asked for a new window that the policy allowed. Return a web view created
    // with createRelatedWebView() and shown somewhere, or nullptr for no window. The
    // delegate owns the returned view.
    virtual PlatformWebView* createWebView(PlatformWebView& webView, const PlatformNavigationAction& action)
    {
        (void)webView, (void)action;
        return nullptr;
    }
    // The page of a web view opened as a new window called window.close().
    virtual void webViewDidClose(PlatformWebView& webView) { (void)webView; }
    // An alert, confirm or prompt. The completion must be called exactly once; the page
    // waits until it is.
    virtual void runScriptDialog(PlatformWebView& webView, const ScriptDialogRequest& request, ScriptDialogCompletion completion)
    {
        (void)webView, (void)request;
        completion({});
    }
    // A request of one of the configuration's custom schemes.
    virtual void startSchemeTask(PlatformWebView& webView, const std::shared_ptr<TSRSchemeTask>& task)
    {
        (void)webView, (void)task;
    }
    virtual void stopSchemeTask(PlatformWebView& webView, const std::shared_ptr<TSRSchemeTask>& task)
    {
        (void)webView, (void)task;
    }
    // The byte path (core/TSRByteChannel). The page side of the main frame's document asks
    // for the channel, naming its document and the origin it sees.
    virtual void didRequestByteChannel(PlatformWebView& webView, const std::string& documentId, const std::string& documentOrigin)
    {
        (void)webView, (void)documentId, (void)documentOrigin;
    }
    // Bytes the page sent ahead of a command, under its document's token and a transfer id.
    virtual void didReceivePageBytes(PlatformWebView& webView, const std::string& token, const std::string& id, MemoryFile file)
    {
        (void)webView, (void)token, (void)id, (void)file;
    }
};

// A web view that shows one page. Main thread only.
class PlatformWebView {
public:
    virtual ~PlatformWebView() = default;

    // The delegate is not owned and must outlive the web view or be cleared first.
    virtual void setDelegate(PlatformWebViewDelegate* delegate) = 0;

    virtual void loadRequest(const TSRURLRequest& request) = 0;
    // A load the page asked for (a window it opened, loaded in place): its navigation is
    // decided like the page's own, not as a load of the application's.
    virtual void loadRequestForPage(const TSRURLRequest& request) { loadRequest(request); }
    // Loads a file URL, letting the page read files under readAccessURL.
    virtual void loadFileURL(const Url& url, const Url& readAccessURL) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) = 0;
    // Evaluates in the main frame's main world; the completion (may be empty) runs later on
    // the main thread with the result converted to JSON.
    virtual void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) = 0;
    virtual std::optional<Url> url() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual void reload() = 0;

    virtual void setMinimumFontSize(double points) = 0;
    virtual void setAllowsBackForwardNavigationGestures(bool allow) = 0;
    virtual void setCustomUserAgent(const std::string& userAgent) = 0;
    virtual std::string userAgent() const = 0;
    // Whether the developer tools may inspect the page.
    virtual void setInspectable(bool inspectable) = 0;
    // 0xRRGGBBAA.
    virtual void setBackgroundColor(std::uint32_t rgba) = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual void focus() = 0;

    // Swallows long presses (touch or mouse held still) so the web view does not act on
    // them. False when the web view has nothing to attach to.
    virtual bool installLongPressSuppressor(std::chrono::milliseconds minimumDuration, double allowableMovement) = 0;

    // A web view for a new window the page opened: same process, settings and scripts.
    virtual std::unique_ptr<PlatformWebView> createRelatedWebView() = 0;

    // Writes the visible part of the page as a PNG file; the completion gets false on
    // failure.
    virtual void snapshot(const std::filesystem::path& pngFile, std::function<void(bool ok)> completion) = 0;

    // The toolkit's view (a GtkWidget* on the desktop). Identity is what matters to callers.
    virtual void* nativeHandle() const = 0;

    // The byte path (core/TSRByteChannel); a web view whose page side offers no channel
    // drops both. The page side of the document that asked for the channel learns its token.
    virtual void sendByteChannelToken(const std::string& documentId, const std::string& token)
    {
        (void)documentId, (void)token;
    }
    // A result's bytes, for the page to take under the id while its callback runs.
    virtual void sendBytesToPage(const std::string& token, const std::string& id, MemoryFile file)
    {
        (void)token, (void)id, (void)file;
    }
};

} // namespace tsr
