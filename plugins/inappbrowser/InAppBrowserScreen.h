#pragma once

#include "base/Url.h"
#include "core/TSRWebViewEngineProtocol.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class InAppBrowserNavigationDelegate;

enum class BrowserPresentationStyle { FullScreen, PageSheet, FormSheet };
enum class BrowserTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve };

// The browser screen as the in-app browser plugin drives it: its own web view with a
// toolbar, a location bar and a spinner, shown over the application. Made by the
// InAppBrowserPresenter; the desktop's is a window of its own (gtk/). Main thread only.
class InAppBrowserScreen {
public:
    virtual ~InAppBrowserScreen() = default;

    // The plugin, not owned.
    virtual void setNavigationDelegate(std::weak_ptr<InAppBrowserNavigationDelegate> delegate) = 0;

    virtual void showLocationBar(bool show) = 0;
    virtual void showToolBar(bool show, const std::string& position) = 0;
    // A close button titled with the caption (the standard "Done" without one), tinted with
    // the colour text (the default tint without one), in place of the current one.
    virtual void setCloseButtonTitle(
        const std::optional<std::string>& caption, const std::optional<std::string>& color, int index)
        = 0;
    virtual void setModalPresentationStyle(BrowserPresentationStyle style) = 0;
    virtual void setModalTransitionStyle(BrowserTransitionStyle style) = 0;

    // Loads the URL in the browser's web view (a file URL with read access to itself).
    virtual void navigateTo(const Url& url) = 0;
    virtual void stopLoading() = 0;
    // Evaluates in the browsed page's main frame.
    virtual void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) = 0;
    // The web view's URL, and the URL of the last top-level navigation that was decided.
    virtual std::optional<Url> webViewURL() const = 0;
    virtual std::optional<Url> currentURL() const = 0;

    // Shows the screen over the application.
    virtual void present(bool animated) = 0;
    // Takes the screen away; it stays alive and can be presented again.
    virtual void dismiss(bool animated) = 0;
    // Takes the screen away for good: once it has disappeared the delegate hears browserExit.
    virtual void close() = 0;
    // Releases the page-message handler, the web view and the window. Nothing is reported.
    virtual void tearDown() = 0;
};

} // namespace tsr
