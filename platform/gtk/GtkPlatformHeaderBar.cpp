/*
 * Lays a title bar across the top of an overlay and turns clicks on it into taps for a delegate.
 * An event box takes the input and the layout, while the header bar inside it shows the title. The
 * colour and style setters store their value and rebuild one small style sheet from both. Taps,
 * new heights and visibility changes go to the delegate, which may be null. Once the window's
 * widgets are marked as destroyed, visibility is still tracked and reported, but the widgets are
 * left alone.
 */
#include "platform/gtk/GtkPlatformHeaderBar.h"

#include "base/CallbackGuard.h"

#include <cmath>
#include <fmt/format.h>
#include <utility>

namespace tsr::gtk {

namespace {

// A press and release farther apart than this is a drag, not a click.
constexpr double kClickSlop = 8;

// The lowest byte is the alpha, scaled to 0..1: 0x336699CC becomes "rgba(51,102,153,0.800)", since
// 0xCC is 204 and 204 / 255 is 0.8.
std::string cssColor(std::uint32_t rgba)
{
    // fmt writes numbers the same in every locale, as CSS needs.
    return fmt::format("rgba({},{},{},{:.3f})", (rgba >> 24) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF,
        (rgba & 0xFF) / 255.0);
}

} // namespace

GtkPlatformHeaderBar::GtkPlatformHeaderBar(GtkOverlay* overlay, const std::string& title)
{
    m_box = GObjectPtr<GtkWidget>::retain(gtk_event_box_new());
    // Without a visible window the event box catches input but paints nothing behind the bar.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(m_box.get()), FALSE);
    gtk_widget_add_events(m_box.get(), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    // Aligned to the start, the box keeps its natural height at the top; filling both ways it
    // would cover the whole content and take its clicks.
    gtk_widget_set_valign(m_box.get(), GTK_ALIGN_START);
    gtk_widget_set_halign(m_box.get(), GTK_ALIGN_FILL);
    gtk_widget_set_name(m_box.get(), "tsr-header-bar");

    m_bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(m_bar), title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_bar), FALSE);
    gtk_container_add(GTK_CONTAINER(m_box.get()), m_bar);

    // The title is a child of the bar, and a provider given to one widget does not reach its
    // children; a provider for the screen does, with a name no other bar has.
    static unsigned counter = 0;
    m_name = fmt::format("tsr-header-bar-{}", ++counter);
    gtk_widget_set_name(m_bar, m_name.c_str());
    m_css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(m_bar), GTK_STYLE_PROVIDER(m_css.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Needs both m_name and m_css, so it comes after they are set.
    updateStyle();

    g_signal_connect(m_box.get(), "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(m_box.get(), "button-release-event", G_CALLBACK(onButtonRelease), this);
    g_signal_connect(m_box.get(), "size-allocate", G_CALLBACK(onSizeAllocate), this);

    gtk_overlay_add_overlay(overlay, m_box.get());
    // A new overlay child goes on top of the others; index 0 is the lowest of them, still above
    // the overlay's main child.
    gtk_overlay_reorder_overlay(overlay, m_box.get(), 0);
    gtk_widget_show_all(m_box.get());
}

GtkPlatformHeaderBar::~GtkPlatformHeaderBar()
{
    m_delegate = nullptr;
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(m_bar), GTK_STYLE_PROVIDER(m_css.get()));
    // The handlers carry a raw pointer to this object, so they must go before it does, even if the
    // box lives on elsewhere.
    g_signal_handlers_disconnect_by_data(m_box.get(), this);
    if (!m_destroyed) {
        if (GtkWidget* parent = gtk_widget_get_parent(m_box.get()))
            gtk_container_remove(GTK_CONTAINER(parent), m_box.get());
    }
}

void GtkPlatformHeaderBar::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // Stored before the delegate is told, so a delegate that asks for height() in the callback
    // gets the value for the new state.
    m_visible = visible;
    if (!m_destroyed)
        gtk_widget_set_visible(m_box.get(), visible);
    guarded("header bar visibility", [&] {
        if (m_delegate)
            m_delegate->headerBarVisibilityChanged(visible);
    });
}

int GtkPlatformHeaderBar::height() const
{
    if (!m_visible || m_destroyed)
        return 0;
    // The overlay gives the bar its natural height; asking for it directly gives the right
    // answer before the first layout as well.
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(m_box.get(), &minimum, &natural);
    return natural;
}

void GtkPlatformHeaderBar::setBackgroundColor(std::optional<std::uint32_t> rgba)
{
    m_background = rgba;
    updateStyle();
}

void GtkPlatformHeaderBar::setStyle(PlatformHeaderBarStyle style)
{
    m_style = style;
    updateStyle();
}

void GtkPlatformHeaderBar::setTitle(const std::string& title)
{
    if (!m_destroyed)
        gtk_header_bar_set_title(GTK_HEADER_BAR(m_bar), title.c_str());
}

// Loading replaces what the provider held before, so the whole sheet is written each time; that is
// how clearing the colour brings the theme's look back.
void GtkPlatformHeaderBar::updateStyle()
{
    // A chosen colour replaces the theme's header background, border and shadow; without
    // one the theme's own header look stays.
    const std::string text = m_style == PlatformHeaderBarStyle::LightContent ? "#ffffff" : "#000000";
    std::string css = fmt::format("#{0} .title, #{0} .subtitle {{ color: {1}; }}", m_name, text);
    if (m_background)
        css += fmt::format(" #{} {{ background-image: none; background-color: {}; border: none; border-radius: 0; box-shadow: none; }}",
            m_name, cssColor(*m_background));
    gtk_css_provider_load_from_data(m_css.get(), css.c_str(), -1, nullptr);
}

gboolean GtkPlatformHeaderBar::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkPlatformHeaderBar*>(data);
    // A double click also sends a GDK_2BUTTON_PRESS besides its two plain presses; only the plain
    // ones arm a tap.
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS)
        return FALSE;
    self->m_pressed = true;
    self->m_pressX = event->x_root;
    self->m_pressY = event->y_root;
    return TRUE;
}

gboolean GtkPlatformHeaderBar::onButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkPlatformHeaderBar*>(data);
    // The exchange disarms the press, so one press gives at most one tap. The button is tested
    // first, so releasing another button leaves the press armed.
    if (event->button != GDK_BUTTON_PRIMARY || !std::exchange(self->m_pressed, false))
        return FALSE;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < allocation.width && event->y < allocation.height;
    // Only the two end points count, not the path between them: 6 by 5 pixels is about 7.8 and a
    // tap, 6 by 6 is about 8.5 and a drag.
    const bool still = std::hypot(event->x_root - self->m_pressX, event->y_root - self->m_pressY) <= kClickSlop;
    if (inside && still) {
        guarded("header bar tap", [&] {
            if (self->m_delegate)
                self->m_delegate->headerBarTapped();
        });
    }
    return TRUE;
}

void GtkPlatformHeaderBar::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<GtkPlatformHeaderBar*>(data);
    // Allocation also runs when only the width changes. The stored height starts at -1, so the
    // first allocation always passes.
    if (allocation->height == self->m_allocatedHeight)
        return;
    // Recorded even with no delegate set, so one set later hears of the next change, not of the
    // current height.
    self->m_allocatedHeight = allocation->height;
    guarded("header bar height", [&] {
        if (self->m_delegate)
            self->m_delegate->headerBarHeightChanged(allocation->height);
    });
}

} // namespace tsr::gtk
