/*
 * Shows a web page in a window of its own, or loads it in an off-screen one. The web view is made
 * at once, but the window is built by the first present() and then reused, and loading starts with
 * whichever of present() and loadHidden() comes first. The web view has one parent at a time, so
 * the two modes exclude each other while either container exists. Closing slides the content away
 * and hides the window without destroying it; a counter tells a delayed hide whether it is still
 * wanted. WebKit signals refresh the address line and report the first finished load to the
 * delegate.
 */
#include "plugins/safariview/gtk/GtkSafariSheet.h"

#include "base/CallbackGuard.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "plugins/safariview/SafariAddressLine.h"
#include "plugins/safariview/SafariSheetDelegate.h"
#include "plugins/safariview/gtk/SafariWebContext.h"

#include <cmath>
#include <fmt/format.h>

namespace tsr::gtk {

namespace {


// Used both for the revealer and for the timer in dismiss(), so the window is hidden as the slide
// ends.
constexpr guint kTransitionMilliseconds = 300;
constexpr int kBarHeight = 44;
constexpr RgbColor kSystemTint { 0, 122 / 255.0, 1, 1 };
constexpr RgbColor kDefaultBar { 246 / 255.0, 246 / 255.0, 246 / 255.0, 1 };

// Undoes the division by 255: a component of 128/255 comes out as 128, with rounding to absorb
// floating-point error.
std::string cssColor(const RgbColor& color)
{
    // fmt writes numbers the same in every locale, as CSS needs.
    return fmt::format("rgb({},{},{})", std::lround(color.red * 255), std::lround(color.green * 255),
        std::lround(color.blue * 255));
}

// Replaces the widget's own style sheet (one per widget, kept on the widget).
void setCss(GtkWidget* widget, const std::string& css)
{
    // Reusing the stored provider replaces the old rules; a new one per call would pile up on the
    // style context.
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), "tsr-css"));
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider(
            gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The widget's data takes over the reference from gtk_css_provider_new() and releases it
        // with the widget.
        g_object_set_data_full(G_OBJECT(widget), "tsr-css", provider, g_object_unref);
    }
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

// Weighted brightness with green counting most. The default bar gives about 0.96 and is light;
// pure red gives 0.299 and is dark, so it gets white text.
bool isDark(const RgbColor& color) { return 0.299 * color.red + 0.587 * color.green + 0.114 * color.blue < 0.5; }

// A GtkRevealer has no curl or flip, so those two become slides in different directions.
GtkRevealerTransitionType transitionFor(SafariTransition transition)
{
    switch (transition) {
    case SafariTransition::CrossDissolve:
        return GTK_REVEALER_TRANSITION_TYPE_CROSSFADE;
    case SafariTransition::FlipHorizontal:
        return GTK_REVEALER_TRANSITION_TYPE_SLIDE_LEFT;
    case SafariTransition::PartialCurl:
        return GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN;
    case SafariTransition::CoverVertical:
        break;
    }
    return GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP;
}

} // namespace

// The signal handlers receive a plain pointer to this object, so the destructor has to disconnect
// them. Nothing is loaded yet, which leaves time to set the delegate and colours.
GtkSafariSheet::GtkSafariSheet(const Url& url, ParentWindowProvider parent)
    : m_url(url)
    , m_parentWindow(std::move(parent))
{
    // A web view of the sheets' own context, with no scripts or message handlers of the
    // application: the page can neither script the site nor read it.
    m_webView = GObjectPtr<WebKitWebView>::retain(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SafariWebContext::shared(), nullptr)));
    gtk_widget_set_name(GTK_WIDGET(m_webView.get()), "tsr-safariview-webview");
    g_signal_connect(m_webView.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_webView.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(m_webView.get(), "notify::uri", G_CALLBACK(onUriChanged), this);
    g_signal_connect(m_webView.get(), "notify::title", G_CALLBACK(onTitleChanged), this);
}

GtkSafariSheet::~GtkSafariSheet()
{
    if (m_webView) {
        // Disconnected before the load is stopped, because stopping can emit load signals that
        // would reach an object being destroyed.
        g_signal_handlers_disconnect_by_data(m_webView.get(), this);
        webkit_web_view_stop_loading(m_webView.get());
    }
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        gtk_widget_destroy(m_window.get());
    }
    if (m_offscreen)
        gtk_widget_destroy(m_offscreen.get());
    if (m_doneButton)
        g_signal_handlers_disconnect_by_data(m_doneButton, this);
    // A web view inside a window is destroyed with it. One that was never shown, or was taken out
    // by dismiss(), has no parent and must be destroyed here.
    if (m_webView && !m_window && !m_offscreen)
        gtk_widget_destroy(GTK_WIDGET(m_webView.get()));
}

void GtkSafariSheet::load()
{
    // Only the first call loads, so presenting a dismissed sheet again shows the page where the
    // user left it.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    webkit_web_view_load_uri(m_webView.get(), m_url.absoluteString().c_str());
}

void GtkSafariSheet::loadHidden()
{
    // The web view may already sit in one of the windows, and GTK does not allow a second parent.
    if (m_window || m_offscreen)
        return;
    // An off-screen window keeps the web view realised and loading without anyone seeing it.
    m_offscreen = GObjectPtr<GtkWidget>::retain(gtk_offscreen_window_new());
    gtk_widget_set_size_request(GTK_WIDGET(m_webView.get()), 1, 1);
    gtk_container_add(GTK_CONTAINER(m_offscreen.get()), GTK_WIDGET(m_webView.get()));
    gtk_widget_show_all(m_offscreen.get());
    load();
}

// Nests the web view below the bar in a column, the column in a revealer and the revealer in the
// window. The window itself stays unshown until present().
void GtkSafariSheet::buildWindow()
{
    m_window = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(m_window.get(), "tsr-safariview");
    // The host serves as title until the page supplies one through onTitleChanged().
    gtk_window_set_title(GTK_WINDOW(m_window.get()), m_url.host().c_str());
    g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(onDeleteEvent), this);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    m_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_name(m_bar, "tsr-safariview-bar");
    gtk_widget_set_size_request(m_bar, -1, kBarHeight);

    m_doneButton = gtk_button_new_with_label("Done");
    gtk_widget_set_name(m_doneButton, "tsr-safariview-done");
    gtk_button_set_relief(GTK_BUTTON(m_doneButton), GTK_RELIEF_NONE);
    gtk_widget_set_valign(m_doneButton, GTK_ALIGN_CENTER);
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(m_doneButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        guarded("sheet done button", [&] { static_cast<GtkSafariSheet*>(data)->userFinished(); });
    }),
        this);
    // A spacer as wide as the button keeps the address line in the middle of the bar.
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkSizeGroup* sides = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    gtk_size_group_add_widget(sides, m_doneButton);
    gtk_size_group_add_widget(sides, spacer);
    // The widgets in the group hold references to it, so the local one can be dropped.
    g_object_unref(sides);

    GtkWidget* address = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(address, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(address, TRUE);
    m_lockIcon = gtk_image_new_from_icon_name("channel-insecure-symbolic", GTK_ICON_SIZE_MENU);
    gtk_widget_set_name(m_lockIcon, "tsr-safariview-lock");
    m_addressLabel = gtk_label_new("");
    gtk_widget_set_name(m_addressLabel, "tsr-safariview-address");
    gtk_label_set_ellipsize(GTK_LABEL(m_addressLabel), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(GTK_LABEL(m_addressLabel), TRUE);
    gtk_label_set_selectable(GTK_LABEL(m_addressLabel), FALSE);
    gtk_box_pack_start(GTK_BOX(address), m_lockIcon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(address), m_addressLabel, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(m_bar), m_doneButton, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(m_bar), address, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(m_bar), spacer, FALSE, FALSE, 4);

    gtk_widget_set_vexpand(GTK_WIDGET(m_webView.get()), TRUE);
    gtk_box_pack_start(GTK_BOX(column), m_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(m_webView.get()), TRUE, TRUE, 0);

    m_revealer = gtk_revealer_new();
    gtk_container_add(GTK_CONTAINER(m_revealer), column);
    gtk_container_add(GTK_CONTAINER(m_window.get()), m_revealer);
    // Both calls need the bar, button, icon and label to exist. Colours set before the window was
    // built take effect here.
    applyColors();
    updateAddressLine();
    gtk_widget_show_all(m_revealer);
}

void GtkSafariSheet::applyColors()
{
    // Before the window is built the colours are only stored, and buildWindow() applies them
    // later.
    if (!m_bar)
        return;
    const RgbColor bar = m_barTint.value_or(kDefaultBar);
    const RgbColor tint = m_controlTint.value_or(kSystemTint);
    const std::string text = isDark(bar) ? "#ffffff" : "#222222";
    setCss(m_bar, fmt::format("box {{ background-color: {}; border-bottom: 1px solid rgba(0,0,0,0.2); }}", cssColor(bar)));
    setCss(m_doneButton, fmt::format("button {{ background: none; border: none; box-shadow: none; color: {}; "
                                     "font-weight: bold; }} button label {{ color: {}; }}",
                             cssColor(tint), cssColor(tint)));
    // A provider added to one widget's style context does not reach its children, so the label
    // needs its own.
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(m_doneButton)))
        setCss(label, fmt::format("label {{ color: {}; font-weight: bold; }}", cssColor(tint)));
    setCss(m_addressLabel, fmt::format("label {{ color: {}; }}", text));
    setCss(m_lockIcon, fmt::format("image {{ color: {}; }}", text));
}

void GtkSafariSheet::setPreferredControlTintColor(const RgbColor& color)
{
    m_controlTint = color;
    applyColors();
}

void GtkSafariSheet::setPreferredBarTintColor(const RgbColor& color)
{
    m_barTint = color;
    applyColors();
}

void GtkSafariSheet::present(SafariTransition transition, bool animated)
{
    // A hidden sheet is not brought on screen, as its web view belongs to the off-screen window.
    if (m_offscreen)
        return;
    if (!m_window)
        buildWindow();
    GtkWindow* window = GTK_WINDOW(m_window.get());
    int width = 800;
    int height = 600;
    int x = 0;
    int y = 0;
    // The parent is asked for at each presentation, so the sheet follows a window that has moved
    // or been resized. Without a parent it is 800 by 600 at 0, 0.
    if (GtkWindow* parent = m_parentWindow ? m_parentWindow() : nullptr) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_get_size(parent, &width, &height);
        gtk_window_get_position(parent, &x, &y);
    }
    // The sheet covers the application's window, as the system sheet covers the screen.
    gtk_window_resize(window, width, height);
    gtk_window_move(window, x, y);
    gtk_window_set_modal(window, TRUE);
    // Makes a pending delayed hide stale. If an animated dismiss() set the counter to 2 and the
    // sheet is presented again within 300 ms, the counter becomes 3 and the timer's 2 no longer
    // matches.
    ++m_dismissal;
    gtk_revealer_set_transition_type(GTK_REVEALER(m_revealer), transitionFor(transition));
    gtk_revealer_set_transition_duration(GTK_REVEALER(m_revealer), animated ? kTransitionMilliseconds : 0);
    // The window is shown before the child is revealed, because a revealer animates only while it
    // is mapped.
    gtk_widget_show(m_window.get());
    gtk_window_present(window);
    gtk_revealer_set_reveal_child(GTK_REVEALER(m_revealer), TRUE);
    load();
}

void GtkSafariSheet::dismiss(bool animated)
{
    if (m_offscreen) {
        webkit_web_view_stop_loading(m_webView.get());
        // The web view is taken out first; destroying the off-screen window would otherwise
        // destroy it too.
        gtk_container_remove(GTK_CONTAINER(m_offscreen.get()), GTK_WIDGET(m_webView.get()));
        gtk_widget_destroy(m_offscreen.get());
        m_offscreen.reset();
        return;
    }
    if (!m_window || !gtk_widget_get_visible(m_window.get()))
        return;
    const unsigned generation = ++m_dismissal;
    // An unmapped revealer changes state at once, so there is no animation to wait for.
    const bool animate = animated && gtk_widget_get_mapped(m_revealer);
    gtk_revealer_set_transition_duration(GTK_REVEALER(m_revealer), animate ? kTransitionMilliseconds : 0);
    gtk_revealer_set_reveal_child(GTK_REVEALER(m_revealer), FALSE);
    if (!animate) {
        hideWindow(generation);
        return;
    }
    // The timer holds no ownership: if the sheet is gone when it fires, nothing happens.
    std::weak_ptr<GtkSafariSheet> weakSelf = weak_from_this();
    Dispatcher::shared().dispatchMainAfter(std::chrono::milliseconds(kTransitionMilliseconds), [weakSelf, generation] {
        if (auto self = weakSelf.lock())
            self->hideWindow(generation);
    });
}

void GtkSafariSheet::hideWindow(unsigned generation)
{
    // A later present() or dismiss() has moved the counter on, so this hide no longer applies.
    if (generation != m_dismissal || !m_window)
        return;
    gtk_window_set_modal(GTK_WINDOW(m_window.get()), FALSE);
    gtk_widget_hide(m_window.get());
}

// Runs when the user closes the sheet, by button or by window. A dismiss() from the program does
// not tell the delegate.
void GtkSafariSheet::userFinished()
{
    dismiss(true);
    if (auto delegate = m_delegate.lock())
        delegate->safariViewControllerDidFinish();
}

void GtkSafariSheet::updateAddressLine()
{
    if (!m_addressLabel)
        return;
    // The address is null until a load has begun, and the requested URL stands in for it.
    const char* uri = webkit_web_view_get_uri(m_webView.get());
    GTlsCertificate* certificate = nullptr;
    // Starts with all error flags set, so the connection counts as secure only after WebKit
    // reports a certificate with no errors.
    GTlsCertificateFlags errors = G_TLS_CERTIFICATE_VALIDATE_ALL;
    const bool hasTls = webkit_web_view_get_tls_info(m_webView.get(), &certificate, &errors);
    const auto line = SafariAddressLine::forPage(
        Url::parse(uri ? uri : m_url.absoluteString()), hasTls && certificate && errors == 0);
    gtk_label_set_text(GTK_LABEL(m_addressLabel), line.text().c_str());
    gtk_image_set_from_icon_name(GTK_IMAGE(m_lockIcon),
        line.secure ? "channel-secure-symbolic" : "channel-insecure-symbolic", GTK_ICON_SIZE_MENU);
    gtk_widget_set_tooltip_text(m_addressLabel, line.secure ? "Secure connection" : "This connection is not secure");
}

void GtkSafariSheet::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<GtkSafariSheet*>(data);
    guarded("sheet load-changed", [&] {
        // From the commit on, the address and certificate are those of the new page.
        if (event == WEBKIT_LOAD_COMMITTED)
            self->updateAddressLine();
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        self->updateAddressLine();
        if (self->m_initialLoadReported)
            return;
        // Set before the delegate is called, so the report is made once; later navigations in the
        // same sheet are not reported.
        self->m_initialLoadReported = true;
        if (auto delegate = self->m_delegate.lock())
            delegate->didCompleteInitialLoad(!self->m_loadFailed);
    });
}

gboolean GtkSafariSheet::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    auto* self = static_cast<GtkSafariSheet*>(data);
    // A cancelled load, such as one stopped by dismiss(), is not a failure. WebKit emits this
    // signal before the finished event, so onLoadChanged() sees the flag in time.
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        self->m_loadFailed = true;
    // WebKit's own error page tells the user what went wrong.
    return FALSE;
}

void GtkSafariSheet::onUriChanged(GObject*, gpointer, gpointer data)
{
    // The address can also change without a new load, for example when a script changes the
    // history entry.
    guarded("sheet address", [&] { static_cast<GtkSafariSheet*>(data)->updateAddressLine(); });
}

void GtkSafariSheet::onTitleChanged(GObject*, gpointer, gpointer data)
{
    auto* self = static_cast<GtkSafariSheet*>(data);
    const char* title = webkit_web_view_get_title(self->m_webView.get());
    // A hidden sheet has no window to name, and an empty title leaves the current one in place.
    if (self->m_window && title && *title)
        gtk_window_set_title(GTK_WINDOW(self->m_window.get()), title);
}

gboolean GtkSafariSheet::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    // Closing the window is the user's way of pressing Done.
    guarded("sheet window closed", [&] { static_cast<GtkSafariSheet*>(data)->userFinished(); });
    // TRUE stops GTK from destroying the window, which the closing animation and a later present()
    // still need.
    return TRUE;
}

} // namespace tsr::gtk
