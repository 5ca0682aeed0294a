/*
 * Wraps a GTK toplevel whose single child is an overlay: the content widget is the overlay's base
 * child and a drawing area, the cover, is stacked above it. GTK signals arrive in static handlers
 * that get the object back from their data pointer and pass changes to the delegate. Destruction
 * can start from either side: GTK may destroy the widgets first, after which m_destroyed tells the
 * other methods that the overlay, cover and content pointers are dead, or the destructor takes the
 * window down itself. The cover's fade is driven by one main loop timer at a time.
 */
#include "platform/gtk/GtkPlatformWindow.h"

#include "platform/PlatformWebView.h"
#include "base/CallbackGuard.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <string>

namespace tsr::gtk {

namespace {

// About 60 steps a second. A late tick does not slow the fade, since progress is worked out from
// the clock and not from the number of ticks.
constexpr guint kAnimationIntervalMilliseconds = 16;
// Where a GtkWindow keeps the platform window that made it.
constexpr const char* kPlatformWindowKey = "tsr-platform-window";

void setSourceColor(cairo_t* cr, std::uint32_t rgba)
{
    cairo_set_source_rgba(cr, ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
        ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
}

} // namespace

GtkPlatformWindow::GtkPlatformWindow(GtkApplication* application, GtkWindow* parent)
{
    GtkWidget* window = application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK holds its own reference to a toplevel and drops it on destruction. This extra one keeps
    // the pointer valid afterwards, so the destructor can still clear the key and disconnect
    // handlers on it.
    m_window = GObjectPtr<GtkWidget>::retain(window);
    g_object_set_data(G_OBJECT(window), kPlatformWindowKey, this);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(window), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    }
    m_overlay = gtk_overlay_new();
    m_cover = gtk_drawing_area_new();
    gtk_widget_set_hexpand(m_cover, TRUE);
    gtk_widget_set_vexpand(m_cover, TRUE);
    // Keeps a show-all on a parent from revealing the cover; its visibility is decided in
    // setLaunchViewOpacity alone. It starts hidden, matching the initial opacity of 0.
    gtk_widget_set_no_show_all(m_cover, TRUE);
    g_signal_connect(m_cover, "draw", G_CALLBACK(onDrawCover), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), m_cover);
    gtk_container_add(GTK_CONTAINER(window), m_overlay);
    // show() shows just the window and not its children, so the overlay has to be made visible
    // here.
    gtk_widget_show(m_overlay);

    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocusOut), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(m_overlay, "size-allocate", G_CALLBACK(onContentAllocated), this);
}

// The order matters: the delegate is dropped and the handlers are disconnected before the widget
// is destroyed, so no callback runs on a half-destroyed object. An unfinished fade ends without
// its done callback. The overlay and cover are borrowed pointers, touched only while the window
// still lives.
GtkPlatformWindow::~GtkPlatformWindow()
{
    if (m_animationSource)
        g_source_remove(m_animationSource);
    m_animationDone = nullptr;
    m_delegate = nullptr;
    detachContent();
    m_headerBar.reset();
    // From here on forWidget finds nothing for this window, rather than a pointer to a deleted
    // object.
    g_object_set_data(G_OBJECT(m_window.get()), kPlatformWindowKey, nullptr);
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    if (m_cover && !m_destroyed)
        g_signal_handlers_disconnect_by_data(m_cover, this);
    if (m_overlay && !m_destroyed)
        g_signal_handlers_disconnect_by_data(m_overlay, this);
    if (!m_destroyed)
        gtk_widget_destroy(m_window.get());
}

GtkPlatformWindow* GtkPlatformWindow::forWidget(GtkWidget* widget)
{
    if (!widget)
        return nullptr;
    // For a widget that is not placed in a window, GTK returns its topmost ancestor, or the widget
    // itself, hence the type check. A window made elsewhere has no such key and gives nullptr.
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (!toplevel || !GTK_IS_WINDOW(toplevel))
        return nullptr;
    return static_cast<GtkPlatformWindow*>(g_object_get_data(G_OBJECT(toplevel), kPlatformWindowKey));
}

void GtkPlatformWindow::setTitle(const std::string& title)
{
    // Kept so that a header bar created later starts with the current title.
    m_title = title;
    gtk_window_set_title(GTK_WINDOW(m_window.get()), title.c_str());
    if (m_headerBar)
        m_headerBar->setTitle(title);
}

// Created on first use and owned by this window; callers get a borrowed pointer, and nullptr once
// the window is destroyed.
PlatformHeaderBar* GtkPlatformWindow::headerBar()
{
    if (m_destroyed)
        return nullptr;
    if (!m_headerBar)
        m_headerBar = std::make_unique<GtkPlatformHeaderBar>(GTK_OVERLAY(m_overlay), m_title);
    return m_headerBar.get();
}

void GtkPlatformWindow::setContentTopInset(int pixels)
{
    // Negative values count as 0. The inset is remembered even without content, and setContentView
    // applies it to the next view.
    m_contentTopInset = std::max(0, pixels);
    if (m_content && !m_destroyed)
        gtk_widget_set_margin_top(m_content, m_contentTopInset);
}

void GtkPlatformWindow::setDefaultSize(int width, int height)
{
    gtk_window_set_default_size(GTK_WINDOW(m_window.get()), width, height);
}

void GtkPlatformWindow::detachContent()
{
    // The content may have been moved into another container since, so it is removed only if the
    // overlay is still its parent. Once the window is destroyed the pointer is merely forgotten.
    if (m_content && !m_destroyed && gtk_widget_get_parent(m_content) == m_overlay)
        gtk_container_remove(GTK_CONTAINER(m_overlay), m_content);
    m_content = nullptr;
}

void GtkPlatformWindow::setContentView(PlatformWebView* webView)
{
    if (m_destroyed)
        return;
    // The overlay takes a single base child, so the old one has to leave before another is added.
    // Passing null stops here and leaves the overlay without content.
    detachContent();
    if (!webView)
        return;
    // The web view's wrapper holds its own reference, so taking it out again never
    // destroys it.
    m_content = static_cast<GtkWidget*>(webView->nativeHandle());
    // A GTK widget has one parent at most, and adding it while it still sits in another container
    // would fail.
    if (GtkWidget* parent = gtk_widget_get_parent(m_content))
        gtk_container_remove(GTK_CONTAINER(parent), m_content);
    gtk_widget_set_hexpand(m_content, TRUE);
    gtk_widget_set_vexpand(m_content, TRUE);
    gtk_widget_set_margin_top(m_content, m_contentTopInset);
    gtk_container_add(GTK_CONTAINER(m_overlay), m_content);
}

void GtkPlatformWindow::setBackgroundColor(std::uint32_t rgba)
{
    // Shown where the web view does not cover the window, such as while it is hidden.
    if (m_destroyed)
        return;
    // fmt writes numbers the same in every locale, as CSS needs.
    const std::string css = fmt::format("* {{ background-color: rgba({},{},{},{:.3f}); }}", (rgba >> 24) & 0xFF,
        (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, (rgba & 0xFF) / 255.0);
    // The provider is created and attached once; each later load replaces its previous rules, so
    // colours do not pile up. Attached to the overlay's own style context, it leaves the child
    // widgets unstyled. For example, 0x336699FF gives rgba(51,102,153,1.000).
    if (!m_backgroundStyle) {
        m_backgroundStyle = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(m_overlay),
            GTK_STYLE_PROVIDER(m_backgroundStyle.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(m_backgroundStyle.get(), css.c_str(), -1, nullptr);
}

void GtkPlatformWindow::setLaunchViewColor(std::uint32_t rgba)
{
    m_launchColor = rgba;
    if (!m_destroyed)
        gtk_widget_queue_draw(m_cover);
}

void GtkPlatformWindow::setLaunchViewOpacity(double opacity)
{
    m_launchOpacity = std::clamp(opacity, 0.0, 1.0);
    if (m_destroyed)
        return;
    gtk_widget_set_opacity(m_cover, m_launchOpacity);
    // A transparent cover must not take the clicks meant for the page.
    gtk_widget_set_visible(m_cover, m_launchOpacity > 0);
}

// Stops the timer where it stands, without moving the opacity to its target, and reports the
// animation as done. The callback is taken out of the member before it runs, so it cannot be
// called twice.
void GtkPlatformWindow::finishAnimation()
{
    if (m_animationSource) {
        g_source_remove(m_animationSource);
        m_animationSource = 0;
    }
    if (auto done = std::exchange(m_animationDone, nullptr))
        guarded("launch view animation", [&] { done(); });
}

void GtkPlatformWindow::animateLaunchViewOpacity(double target, std::chrono::milliseconds duration, std::function<void()> done)
{
    // A fade still running is ended first and its callback told. The new one starts from the
    // opacity reached so far, so the cover does not jump.
    finishAnimation();
    m_animationDone = std::move(done);
    m_animationFrom = m_launchOpacity;
    m_animationTo = std::clamp(target, 0.0, 1.0);
    m_animationStart = g_get_monotonic_time();
    // Milliseconds to microseconds, the unit of the monotonic clock: 250 ms becomes 250000.
    m_animationDuration = static_cast<gint64>(duration.count()) * 1000;
    // A duration of zero or less goes straight to the target, which also keeps the tick from
    // dividing by zero. After destruction the value is just recorded, and done is still called.
    if (m_animationDuration <= 0 || m_destroyed) {
        setLaunchViewOpacity(m_animationTo);
        finishAnimation();
        return;
    }
    m_animationSource = g_timeout_add(kAnimationIntervalMilliseconds, onAnimationTick, this);
}

gboolean GtkPlatformWindow::onAnimationTick(gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    // Linear and capped at 1.0, so a late last tick lands exactly on the target. Fading from 1 to
    // 0 over 250 ms, a tick at 100 ms has progress 0.4 and sets 0.6.
    const double progress
        = std::min(1.0, static_cast<double>(g_get_monotonic_time() - self->m_animationStart) / self->m_animationDuration);
    self->setLaunchViewOpacity(self->m_animationFrom + (self->m_animationTo - self->m_animationFrom) * progress);
    if (progress < 1.0)
        return G_SOURCE_CONTINUE;
    // The source ends by returning; finishAnimation must not remove it again.
    self->m_animationSource = 0;
    self->finishAnimation();
    return G_SOURCE_REMOVE;
}

gboolean GtkPlatformWindow::onDrawCover(GtkWidget*, cairo_t* cr, gpointer data)
{
    setSourceColor(cr, static_cast<GtkPlatformWindow*>(data)->m_launchColor);
    cairo_paint(cr);
    return TRUE;
}

// Returns at once; the answer comes later through completion, with the index of the button and the
// field's text if there is one. On a destroyed window it is answered immediately as the last
// button.
void GtkPlatformWindow::runPanel(const PlatformPanel& panel, PanelCompletion completion)
{
    if (m_destroyed) {
        completion(static_cast<int>(panel.buttons.size()) - 1, std::nullopt);
        return;
    }
    // The message goes through "%s" so that percent signs in it are shown as they are.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window.get()),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
        GTK_BUTTONS_NONE, "%s", panel.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), panel.title.c_str());
    for (std::size_t i = 0; i < panel.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), panel.buttons[i].c_str(), static_cast<int>(i));
    // Button indexes serve as response ids, so Enter, also from the text field, answers with the
    // first button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    GtkWidget* entry = nullptr;
    if (panel.textField) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), panel.textField->c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry, FALSE, FALSE, 0);
    }

    struct Pending {
        PanelCompletion completion;
        GtkWidget* entry;
        int buttonCount;
    };
    auto* pending = new Pending { std::move(completion), entry, static_cast<int>(panel.buttons.size()) };
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // Closing the panel without a button counts as its last button (Cancel, or the
        // only OK).
        const int index = response >= 0 && response < pending->buttonCount ? response : pending->buttonCount - 1;
        std::optional<std::string> text;
        if (pending->entry)
            text = gtk_entry_get_text(GTK_ENTRY(pending->entry));
        // The completion is moved out before the dialog is destroyed, so the cleanup below does
        // not answer a second time. The text was copied above because the entry goes with the
        // dialog.
        if (auto completion = std::move(pending->completion))
            guarded("panel response", [&] { completion(index, text); });
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }),
        pending,
        [](gpointer data, GClosure*) {
            auto* pending = static_cast<Pending*>(data);
            // A panel destroyed with its window still answers, as if cancelled.
            if (auto completion = std::move(pending->completion))
                guarded("panel destroyed", [&] { completion(pending->buttonCount - 1, std::nullopt); });
            delete pending;
        },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
}

void GtkPlatformWindow::show()
{
    if (m_destroyed)
        return;
    gtk_widget_show(m_window.get());
    gtk_window_present(GTK_WINDOW(m_window.get()));
}

// Takes the same path as the window's close button: onDelete asks the delegate, which may refuse.
void GtkPlatformWindow::close()
{
    if (!m_destroyed)
        gtk_window_close(GTK_WINDOW(m_window.get()));
}

bool GtkPlatformWindow::isVisible() const { return !m_destroyed && gtk_widget_get_visible(m_window.get()); }

gboolean GtkPlatformWindow::onFocusIn(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    guarded("focus-in", [&] {
        if (self->m_delegate)
            self->m_delegate->windowFocusChanged(true);
    });
    // FALSE lets GTK go on with its own focus handling.
    return FALSE;
}

gboolean GtkPlatformWindow::onFocusOut(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    guarded("focus-out", [&] {
        if (self->m_delegate)
            self->m_delegate->windowFocusChanged(false);
    });
    return FALSE;
}

gboolean GtkPlatformWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    const bool hidden = (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
    // State events also arrive for changes such as maximizing, so only a real change is passed on.
    // m_hidden starts as true, so the first event of a shown window reports false.
    if (hidden == self->m_hidden)
        return FALSE;
    self->m_hidden = hidden;
    guarded("window-state-event", [&] {
        if (self->m_delegate)
            self->m_delegate->windowHiddenChanged(hidden);
    });
    return FALSE;
}

gboolean GtkPlatformWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    // Without a delegate the window closes.
    bool close = true;
    guarded("delete-event", [&] {
        if (self->m_delegate)
            close = self->m_delegate->windowShouldClose();
    });
    if (!close)
        return TRUE;
    // The web view belongs to its wrapper; the window's destruction must not take it along.
    self->detachContent();
    return FALSE;
}

void GtkPlatformWindow::onContentAllocated(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    // GTK allocates again even when nothing changed, and repeats are dropped here. The stored size
    // starts at -1 by -1, so the first allocation gets through. The size is the whole overlay's,
    // including the content's top inset.
    if (self->m_destroyed || (allocation->width == self->m_contentWidth && allocation->height == self->m_contentHeight))
        return;
    self->m_contentWidth = allocation->width;
    self->m_contentHeight = allocation->height;
    guarded("size-allocate", [&] {
        if (self->m_delegate)
            self->m_delegate->windowContentSizeChanged(allocation->width, allocation->height);
    });
}

void GtkPlatformWindow::onDestroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    // Must come before m_destroyed is set, since detachContent no longer removes the widget after
    // that. This handler runs before GTK destroys the children, so the content is still there to
    // be taken out.
    self->detachContent();
    self->m_destroyed = true;
    if (self->m_headerBar)
        self->m_headerBar->windowDestroyed();
    if (self->m_animationSource) {
        g_source_remove(self->m_animationSource);
        self->m_animationSource = 0;
    }
    guarded("destroy", [&] {
        if (self->m_delegate)
            self->m_delegate->windowDidClose();
    });
}

} // namespace tsr::gtk
