#pragma once

#include "plugins/toast/ToastLayout.h"
#include "plugins/toast/ToastPresenter.h"

#include <gtk/gtk.h>
#include <pango/pango.h>

namespace tsr {

class GtkToastPresenter;

// One toast on screen: its box, shadow and wrapped message, drawn over the web view's own
// drawing, and its fades.
class GtkToastView {
public:
    using ToastId = ToastPresenter::ToastId;

    // Lays the toast out in the web view's area as it is now.
    GtkToastView(GtkToastPresenter& owner, ToastId id, const ToastPresenter::Toast& toast, GtkWidget* webView);
    ~GtkToastView();
    GtkToastView(const GtkToastView&) = delete;
    GtkToastView& operator=(const GtkToastView&) = delete;

    // The box's frame in the web view, placed for its current size.
    GdkRectangle boxFrame() const;
    // The area the toast draws in (the box and its shadow).
    GdkRectangle drawnFrame() const;
    void draw(cairo_t* cr) const;
    void fadeIn();
    void fadeOut();
    bool isFadingOut() const { return m_phase == Phase::FadingOut; }
    bool takesTaps() const { return m_phase != Phase::FadingOut; }

private:
    enum class Phase { FadingIn, Shown, FadingOut };

    void animateTo(double target, bool easeIn);
    void stopAnimation();
    void animationEnded();
    void redraw() const;
    static gboolean onTick(gpointer data);

    GtkToastPresenter& m_owner;
    ToastId m_id;
    ToastPresenter::Toast m_toast;
    GtkWidget* m_webView;
    toast::ToastLayout m_layout;
    PangoFontDescription* m_font = nullptr;
    double m_lineHeight = 0;

    Phase m_phase = Phase::FadingIn;
    double m_opacity = 0;
    double m_from = 0;
    double m_to = 0;
    bool m_easeIn = false;
    gint64 m_start = 0;
    guint m_source = 0;
};

} // namespace tsr
