/*
 * Draws one toast over a web view with cairo and Pango, and runs its fades. The constructor wraps
 * the message once, and later calls place that fixed layout in the widget's current area. fadeIn
 * and fadeOut set the phase and start a GLib timer; each tick computes the opacity and queues a
 * redraw, and draw paints with the opacity it finds. When a fade out ends, the owner is told by id
 * and may delete the view during that call. Timer and drawing share the members without a lock, so
 * both belong on the GTK thread.
 */
#include "plugins/toast/gtk/GtkToastView.h"

#include "plugins/toast/gtk/GtkToastPresenter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tsr {

namespace {

constexpr gint64 kFadeMicroseconds = std::chrono::microseconds(ToastPresenter::kFadeDuration).count();
constexpr guint kFrameMilliseconds = 16;
// Room around the box for its shadow: the blur reaches about three blur radii, and the
// shadow is moved right and down by its offset.
constexpr double kShadowReach = 9;
// The shadow's offset is taken from the left and top and added to the right and bottom. With an
// offset of 1 the left margin is 8 and the right one 10; in their sum the offset cancels.
constexpr double kMarginLeft = kShadowReach - toast::kShadowOffsetX;
constexpr double kMarginTop = kShadowReach - toast::kShadowOffsetY;
constexpr double kMarginRight = kShadowReach + toast::kShadowOffsetX;
constexpr double kMarginBottom = kShadowReach + toast::kShadowOffsetY;

// Measures with Pango in the toast's font.
class PangoMeasurer final : public toast::ToastTextMeasurer {
public:
    PangoMeasurer(PangoContext* context, const PangoFontDescription* font)
        : m_layout(pango_layout_new(context))
    {
        pango_layout_set_font_description(m_layout, font);
        // One sample with a capital and a descender sets the height for all lines, whatever
        // letters they hold.
        pango_layout_set_text(m_layout, "Ag", -1);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(m_layout, nullptr, &logical);
        m_lineHeight = logical.height;
    }
    ~PangoMeasurer() override { g_object_unref(m_layout); }
    PangoMeasurer(const PangoMeasurer&) = delete;
    PangoMeasurer& operator=(const PangoMeasurer&) = delete;

    double width(std::string_view text) const override
    {
        // The length is passed because a string_view need not end in a NUL. Widths come in Pango
        // units, 1024 to a pixel, so 15360 gives 15.
        pango_layout_set_text(m_layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(m_layout, nullptr, &logical);
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }
    double lineHeight() const override { return m_lineHeight; }

private:
    PangoLayout* m_layout;
    double m_lineHeight = 0;
};

void setSource(cairo_t* cr, std::uint32_t rgba, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0,
        (rgba & 0xFF) / 255.0 * alpha);
}

void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius)
{
    // A radius over half the shorter side would make the corner arcs overlap; 30 on a 100 by 40
    // box becomes 20.
    radius = std::clamp(radius, 0.0, std::min(width, height) / 2);
    // Without a new sub-path cairo would join the first arc to any earlier point. The straight
    // sides need no calls, as cairo_arc draws a line from the end of the previous arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Three box blurs in each direction, close to a Gaussian blur of the shadow's radius.
void blurAlpha(cairo_surface_t* surface, int radius)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> line(static_cast<std::size_t>(std::max(width, height)));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k)
                line[k] = *at(i, k);
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += (k >= 0 && k < length) ? line[k] : 0;
            for (int k = 0; k < length; ++k) {
                *at(i, k) = static_cast<unsigned char>(sum / (2 * radius + 1));
                const int out = k - radius;
                const int in = k + radius + 1;
                sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int row, int column) { return data + row * stride + column; });
        pass(width, height, [&](int column, int row) { return data + row * stride + column; });
    }
    cairo_surface_mark_dirty(surface);
}

} // namespace

GtkToastView::GtkToastView(GtkToastPresenter& owner, ToastId id, const ToastPresenter::Toast& toast, GtkWidget* webView)
    : m_owner(owner)
    , m_id(id)
    , m_toast(toast)
    , m_webView(webView)
{
    // The desktop's interface font, at the toast's text size in the window's units.
    gchar* fontName = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &fontName, nullptr);
    m_font = pango_font_description_from_string(fontName ? fontName : "Sans");
    g_free(fontName);
    // Replaces the size in the desktop font. An absolute size is not scaled by the screen
    // resolution, and the floor of 1 keeps a zero or negative style size usable.
    pango_font_description_set_absolute_size(m_font, std::max(1.0, m_toast.style.textSize) * PANGO_SCALE);

    PangoMeasurer measurer(gtk_widget_get_pango_context(m_webView), m_font);
    m_lineHeight = measurer.lineHeight();
    m_layout = toast::layoutToast(m_toast.message, m_toast.style, std::max(1, gtk_widget_get_allocated_width(m_webView)),
        std::max(1, gtk_widget_get_allocated_height(m_webView)), measurer);
}

GtkToastView::~GtkToastView()
{
    // The timer holds a bare pointer to this view, so it must go first. The redraw then has GTK
    // paint the web view again without the toast.
    stopAnimation();
    redraw();
    pango_font_description_free(m_font);
}

GdkRectangle GtkToastView::boxFrame() const
{
    // Only the place follows the web view's current size; the box keeps the size from the
    // constructor. A centre of 200 and a width of 101.5 give x = 149 (from 149.25) and a width
    // rounded up to 102.
    const auto center = toast::toastCenter(m_toast.position, gtk_widget_get_allocated_width(m_webView),
        gtk_widget_get_allocated_height(m_webView), m_layout.boxHeight, m_toast.addPixelsY);
    GdkRectangle frame;
    frame.x = static_cast<int>(std::lround(center.x - m_layout.boxWidth / 2));
    frame.y = static_cast<int>(std::lround(center.y - m_layout.boxHeight / 2));
    frame.width = static_cast<int>(std::ceil(m_layout.boxWidth));
    frame.height = static_cast<int>(std::ceil(m_layout.boxHeight));
    return frame;
}

GdkRectangle GtkToastView::drawnFrame() const
{
    GdkRectangle frame = boxFrame();
    frame.x -= static_cast<int>(kMarginLeft);
    frame.y -= static_cast<int>(kMarginTop);
    frame.width += static_cast<int>(kMarginLeft + kMarginRight);
    frame.height += static_cast<int>(kMarginTop + kMarginBottom);
    return frame;
}

void GtkToastView::redraw() const
{
    gtk_widget_queue_draw(m_webView);
}

void GtkToastView::fadeIn()
{
    m_phase = Phase::FadingIn;
    animateTo(std::clamp(m_toast.style.opacity, 0.0, 1.0), false);
}

void GtkToastView::fadeOut()
{
    // A second call would restart the fade and put off its end.
    if (m_phase == Phase::FadingOut)
        return;
    m_phase = Phase::FadingOut;
    animateTo(0, true);
}

void GtkToastView::animateTo(double target, bool easeIn)
{
    stopAnimation();
    // Starting from the current opacity avoids a jump when a fade in is cut short: at 0.4 the fade
    // out runs from 0.4 to 0.
    m_from = m_opacity;
    m_to = target;
    m_easeIn = easeIn;
    m_start = g_get_monotonic_time();
    m_source = g_timeout_add(kFrameMilliseconds, onTick, this);
}

void GtkToastView::stopAnimation()
{
    if (m_source) {
        g_source_remove(m_source);
        m_source = 0;
    }
}

gboolean GtkToastView::onTick(gpointer data)
{
    auto* self = static_cast<GtkToastView*>(data);
    // Progress comes from the clock and not from counting ticks, so late ticks do not slow the
    // fade. Halfway, ease-in gives 0.25 and ease-out 0.75; a fade in from 0 to 0.8 then stands at
    // 0.6.
    const double progress = std::min(1.0, static_cast<double>(g_get_monotonic_time() - self->m_start) / kFadeMicroseconds);
    const double eased = self->m_easeIn ? progress * progress : 1 - (1 - progress) * (1 - progress);
    self->m_opacity = self->m_from + (self->m_to - self->m_from) * eased;
    self->redraw();
    if (progress < 1.0)
        return G_SOURCE_CONTINUE;
    // GLib drops this source once G_SOURCE_REMOVE is returned, so no id may remain for a later
    // stopAnimation to remove.
    self->m_source = 0;
    // May destroy this view: nothing of it is touched afterwards.
    self->animationEnded();
    return G_SOURCE_REMOVE;
}

void GtkToastView::animationEnded()
{
    if (m_phase == Phase::FadingIn) {
        m_phase = Phase::Shown;
    } else if (m_phase == Phase::FadingOut) {
        m_owner.fadeOutFinished(m_id);
    }
}

void GtkToastView::draw(cairo_t* cr) const
{
    const auto& style = m_toast.style;
    const auto& layout = m_layout;
    const GdkRectangle frame = drawnFrame();
    if (m_opacity <= 0 || frame.width <= 0 || frame.height <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, frame.x, frame.y);
    cairo_rectangle(cr, 0, 0, frame.width, frame.height);
    cairo_clip(cr);
    // Everything the toast draws fades together, as one layer.
    cairo_push_group(cr);

    // The shadow: the box's shape, moved by the offset, blurred, in the shadow's colour.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> shadow(
        cairo_image_surface_create(CAIRO_FORMAT_A8, frame.width, frame.height), &cairo_surface_destroy);
    {
        cairo_t* mask = cairo_create(shadow.get());
        // Margin plus offset equals the shadow's reach, so the shape lies 9 pixels from the left
        // and top edges, with room for the blur.
        roundedRectangle(mask, kMarginLeft + toast::kShadowOffsetX, kMarginTop + toast::kShadowOffsetY, layout.boxWidth,
            layout.boxHeight, style.cornerRadius);
        cairo_set_source_rgba(mask, 0, 0, 0, 1);
        cairo_fill(mask);
        cairo_destroy(mask);
    }
    blurAlpha(shadow.get(), static_cast<int>(std::lround(toast::kShadowRadius / 2)));
    setSource(cr, toast::kShadowColor, toast::kShadowOpacity);
    cairo_mask_surface(cr, shadow.get(), 0, 0);

    roundedRectangle(cr, kMarginLeft, kMarginTop, layout.boxWidth, layout.boxHeight, style.cornerRadius);
    setSource(cr, style.backgroundColor);
    cairo_fill(cr);

    PangoLayout* text = pango_cairo_create_layout(cr);
    // Uses the widget's font options, as when the lines were measured, so that the text keeps the
    // widths the wrapping relied on.
    pango_cairo_context_set_font_options(pango_layout_get_context(text),
        pango_cairo_context_get_font_options(gtk_widget_get_pango_context(m_webView)));
    pango_layout_set_font_description(text, m_font);
    setSource(cr, style.textColor);
    double top = kMarginTop + layout.textTop;
    for (const auto& line : layout.lines) {
        pango_layout_set_text(text, line.c_str(), static_cast<int>(line.size()));
        PangoRectangle logical;
        pango_layout_get_extents(text, nullptr, &logical);
        const double lineWidth = static_cast<double>(logical.width) / PANGO_SCALE;
        // The layout is placed by its top left corner. Each line is centred in the text area: a
        // width of 150 in 200 starts 25 to the right.
        cairo_move_to(cr, kMarginLeft + layout.textLeft + (layout.textWidth - lineWidth) / 2, top);
        pango_cairo_show_layout(cr, text);
        top += m_lineHeight;
    }
    g_object_unref(text);

    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, m_opacity);
    cairo_restore(cr);
}

} // namespace tsr
