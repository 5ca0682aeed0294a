#pragma once

#include "base/GObjectPtr.h"
#include "plugins/safariview/SafariSheet.h"

#include <functional>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

// The browser sheet on the desktop: a window over the application's window with a bar (a
// Done button and a read-only address line that shows the site's host and whether the
// connection is secure) above a web view in the sheets' own web context. Hidden loading
// uses an off-screen window. Widget names ("tsr-safariview", "tsr-safariview-done",
// "tsr-safariview-address") let tests find its parts. Main thread only.
class GtkSafariSheet final : public SafariSheet, public std::enable_shared_from_this<GtkSafariSheet> {
public:
    using ParentWindowProvider = std::function<GtkWindow*()>;

    GtkSafariSheet(const Url& url, ParentWindowProvider parent);
    ~GtkSafariSheet() override;
    GtkSafariSheet(const GtkSafariSheet&) = delete;
    GtkSafariSheet& operator=(const GtkSafariSheet&) = delete;

    void setDelegate(std::weak_ptr<SafariSheetDelegate> delegate) override { m_delegate = std::move(delegate); }
    void setPreferredControlTintColor(const RgbColor& color) override;
    void setPreferredBarTintColor(const RgbColor& color) override;
    void loadHidden() override;
    void present(SafariTransition transition, bool animated) override;
    void dismiss(bool animated) override;

private:
    void buildWindow();
    void applyColors();
    void load();
    void updateAddressLine();
    void userFinished();
    void hideWindow(unsigned generation);

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer data);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data);
    // Property notifications; the property's description is not read.
    static void onUriChanged(GObject*, gpointer, gpointer data);
    static void onTitleChanged(GObject*, gpointer, gpointer data);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data);

    Url m_url;
    ParentWindowProvider m_parentWindow;
    std::weak_ptr<SafariSheetDelegate> m_delegate;
    GObjectPtr<WebKitWebView> m_webView;
    GObjectPtr<GtkWidget> m_window;
    GObjectPtr<GtkWidget> m_offscreen;
    GtkWidget* m_revealer = nullptr;
    GtkWidget* m_bar = nullptr;
    GtkWidget* m_doneButton = nullptr;
    GtkWidget* m_lockIcon = nullptr;
    GtkWidget* m_addressLabel = nullptr;
    std::optional<RgbColor> m_controlTint;
    std::optional<RgbColor> m_barTint;
    bool m_loadStarted = false;
    bool m_initialLoadReported = false;
    bool m_loadFailed = false;
    unsigned m_dismissal = 0;
};

} // namespace tsr::gtk
