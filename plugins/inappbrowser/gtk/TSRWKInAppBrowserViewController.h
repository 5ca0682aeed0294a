#pragma once

#include "base/GObjectPtr.h"
#include "core/TSRPreferences.h"
#include "plugins/inappbrowser/BrowserLayout.h"
#include "plugins/inappbrowser/InAppBrowserScreen.h"
#include "plugins/inappbrowser/TSRInAppBrowserOptions.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

class TSRWKInAppBrowserUIDelegate;

// The in-app browser's screen on the desktop: a window of its own over the application's
// window, holding the browser's web view (in the application's web context, so it shares
// the application's cookies), a toolbar with the close, back and forward buttons, a
// one-line location label and a spinner, laid out by layoutBrowser(). Widget names
// ("tsr-inappbrowser", "tsr-inappbrowser-close", ...) let tests find its parts. Main
// thread only.
class TSRWKInAppBrowserViewController final : public InAppBrowserScreen,
                                              public std::enable_shared_from_this<TSRWKInAppBrowserViewController> {
public:
    // The application's window, over which the browser is shown (may give nullptr).
    using ParentWindowProvider = std::function<GtkWindow*()>;

    static std::shared_ptr<TSRWKInAppBrowserViewController> create(
        const TSRInAppBrowserOptions& options, const TSRPreferences& settings, ParentWindowProvider parent);
    ~TSRWKInAppBrowserViewController() override;

    // InAppBrowserScreen.
    void setNavigationDelegate(std::weak_ptr<InAppBrowserNavigationDelegate> delegate) override
    {
        m_navigationDelegate = std::move(delegate);
    }
    void showLocationBar(bool show) override;
    void showToolBar(bool show, const std::string& position) override;
    void setCloseButtonTitle(
        const std::optional<std::string>& caption, const std::optional<std::string>& color, int index) override;
    void setModalPresentationStyle(BrowserPresentationStyle style) override { m_presentationStyle = style; }
    void setModalTransitionStyle(BrowserTransitionStyle style) override { m_transitionStyle = style; }
    void navigateTo(const Url& url) override;
    void stopLoading() override;
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override;
    std::optional<Url> webViewURL() const override;
    std::optional<Url> currentURL() const override { return m_currentURL; }
    void present(bool animated) override;
    void dismiss(bool animated) override;
    void close() override;
    void tearDown() override;

    // The preference under the key in lower case, or nullptr.
    const Value* settingForKey(std::string_view key) const { return m_settings.tessaraSettingForKey(key); }
    // The height of a status bar over the screen's top: none on a desktop window, whose
    // title bar lies outside the content.
    double getStatusBarOffset() const { return 0; }

private:
    TSRWKInAppBrowserViewController(const TSRInAppBrowserOptions& options, const TSRPreferences& settings,
        ParentWindowProvider parent);

    void createViews();
    void createWebView();
    GtkWidget* makeToolbarButton(const char* label, const char* name, const std::optional<std::string>& tint,
        void (*clicked)(GtkButton*, gpointer));
    void rePositionViews();
    inappbrowser::BrowserFrames frames() const;
    void updateButtons();
    void setLabelText(const std::string& text);
    void startSpinner();
    void stopSpinner();
    void viewDidDisappear();
    void finishDismissal(unsigned generation);

    static gboolean onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer data);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
    // Property notifications; the property's description is not read.
    static void onTitleChanged(GObject*, gpointer, gpointer data);
    static void onChildRevealed(GObject*, gpointer, gpointer data);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data);

    TSRInAppBrowserOptions m_browserOptions;
    TSRPreferences m_settings;
    ParentWindowProvider m_parentWindow;
    std::optional<Url> m_currentURL;
    std::weak_ptr<InAppBrowserNavigationDelegate> m_navigationDelegate;
    std::unique_ptr<TSRWKInAppBrowserUIDelegate> m_webViewUIDelegate;

    GObjectPtr<WebKitUserContentManager> m_contentManager;
    GObjectPtr<WebKitWebView> m_webView;
    // The screen's view and its parts; the revealer holding the view animates it in and out.
    GObjectPtr<GtkWidget> m_revealer;
    GtkWidget* m_view = nullptr;
    GtkWidget* m_toolbar = nullptr;
    GtkWidget* m_closeButton = nullptr;
    GtkWidget* m_backButton = nullptr;
    GtkWidget* m_forwardButton = nullptr;
    GtkWidget* m_addressLabel = nullptr;
    GtkWidget* m_spinner = nullptr;
    GObjectPtr<GtkWidget> m_window;

    bool m_toolbarVisible = true;
    bool m_locationBarVisible = true;
    BrowserPresentationStyle m_presentationStyle = BrowserPresentationStyle::FullScreen;
    BrowserTransitionStyle m_transitionStyle = BrowserTransitionStyle::CoverVertical;
    bool m_presented = false;
    // The screen goes away for good once it has disappeared.
    bool m_isExiting = false;
    // Counts dismissals, so a late end of an old animation is told apart.
    unsigned m_dismissal = 0;
    bool m_dismissing = false;
    bool m_tornDown = false;

    // The main frame's progress, to tell subframe navigations apart (see onDecidePolicy).
    bool m_expectingMainLoad = false;
    bool m_mainCommitted = false;
    bool m_mainFinished = false;
    bool m_loadFailed = false;
};

} // namespace tsr::gtk
