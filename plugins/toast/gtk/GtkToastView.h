#pragma once

#include "base/GObjectPtr.h"
#include "plugins/toast/ToastLayout.h"
#include "plugins/toast/ToastPresenter.h"

#include <gtk/gtk.h>
#include <pango/pango.h>

namespace tsr {

class GtkToastPresenter;

// One toast on screen: a drawing area with the box, its shadow and the wrapped message, and
// its fades.
class GtkToastView {
public:
    using ToastId = ToastPresenter::ToastId;

    // Lays the toast out for a container (the web view's area) of the given size.
    GtkToastView(GtkToastPresenter& owner, ToastId id, const ToastPresenter::Toast& toast, double containerWidth,
        double containerHeight);
    ~GtkToastView();
    GtkToastView(const GtkToastView&) = delete;
    GtkToastView& operator=(const GtkToastView&) = delete;

    GtkWidget* widget() const { return m_area.get(); }
    // Where the widget goes in a container at (x, y) of the given size.
    GdkRectangle placement(double x, double y, double containerWidth, double containerHeight) const;
    void fadeIn();
    void fadeOut();
    bool isFadingOut() const { return m_phase == Phase::FadingOut; }

private:
    enum class Phase { FadingIn, Shown, FadingOut };

    void animateTo(double target, bool easeIn);
    void stopAnimation();
    void animationEnded();
    bool boxContains(double x, double y) const;
    static gboolean onTick(gpointer data);
    static gboolean onDraw(GtkWidget*, cairo_t*, gpointer);
    static gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean onButtonRelease(GtkWidget*, GdkEventButton*, gpointer);

    GtkToastPresenter& m_owner;
    ToastId m_id;
    ToastPresenter::Toast m_toast;
    toast::ToastLayout m_layout;
    PangoFontDescription* m_font = nullptr;
    double m_lineHeight = 0;
    GObjectPtr<GtkWidget> m_area;

    Phase m_phase = Phase::FadingIn;
    double m_opacity = 0;
    double m_from = 0;
    double m_to = 0;
    bool m_easeIn = false;
    gint64 m_start = 0;
    guint m_source = 0;
    bool m_pressed = false;
    double m_pressX = 0;
    double m_pressY = 0;
};

} // namespace tsr
