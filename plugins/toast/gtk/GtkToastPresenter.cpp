/*
 * Paints toasts on top of the web view and turns clicks on them into taps for the delegate. show
 * attaches to the engine's current web view, creates a view for the toast and starts its fade-in;
 * fadeOut starts the way back, and fadeOutFinished drops the view. Drawing and hit testing share
 * m_views, whose ids order the toasts. The signal handlers carry a plain pointer to this object,
 * so detach has to run before it or the web view reference goes away.
 */
#include "plugins/toast/gtk/GtkToastPresenter.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/toast/gtk/GtkToastView.h"

#include <cmath>
#include <utility>

namespace tsr {

namespace {

constexpr const char* kFrameKey = "tsr-toast-frame";
// A press and release farther apart than this is a drag, not a tap.
constexpr double kTapSlop = 8;

bool contains(const GdkRectangle& frame, double x, double y)
{
    // The right and bottom edges are outside: a frame at 10 with width 100 covers 10 up to, but
    // not including, 110.
    return x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height;
}

} // namespace

GtkToastPresenter::GtkToastPresenter(const TSRPresenterContext& context)
    : m_context(context)
{
}

GtkToastPresenter::~GtkToastPresenter()
{
    m_delegate = nullptr;
    m_views.clear();
    detach();
}

GtkWidget* GtkToastPresenter::currentWebView() const
{
    auto engine = m_context.engine.lock();
    return engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
}

bool GtkToastPresenter::attach(GtkWidget* webView)
{
    if (!webView)
        return false;
    // Connecting again to the same web view would run the handlers twice for one event.
    if (m_webView.get() == webView)
        return true;
    // The views were made for the old web view, so they go before its reference is released. The
    // plugin's timers for those toasts are not affected.
    m_views.clear();
    detach();
    m_webView = GObjectPtr<GtkWidget>::retain(webView);
    // GTK delivers button events to a widget according to its event mask, so the press and release
    // handlers depend on this.
    gtk_widget_add_events(webView, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    // After the web view has painted the page; before it handles a click.
    g_signal_connect_after(webView, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(webView, "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(webView, "button-release-event", G_CALLBACK(onButtonRelease), this);
    return true;
}

void GtkToastPresenter::detach()
{
    if (!m_webView)
        return;
    // Matches on the data pointer, which removes the draw, press and release handlers in one call.
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    g_object_set_data(G_OBJECT(m_webView.get()), kFrameKey, nullptr);
    m_webView = {};
}

void GtkToastPresenter::show(ToastId id, const Toast& toast)
{
    if (!attach(currentWebView())) {
        // Nowhere to draw: the toast is only timed.
        logLine("ERROR: Toast: there is no web view to show the toast over");
        return;
    }
    auto view = std::make_unique<GtkToastView>(*this, id, toast, m_webView.get());
    // The pointer is moved into the map on the next line, so the reference is what remains usable
    // here.
    GtkToastView& shown = *view;
    m_views[id] = std::move(view);
    shown.fadeIn();
    publishFrame();
}

void GtkToastPresenter::fadeOut(ToastId id)
{
    if (auto found = m_views.find(id); found != m_views.end()) {
        found->second->fadeOut();
        // A press still held on a toast that starts to fade is forgotten, so its release does not
        // count as a tap.
        if (m_pressed == id)
            m_pressed.reset();
        publishFrame();
    }
}

void GtkToastPresenter::fadeOutFinished(ToastId id)
{
    // This destroys the view, so a view that reports itself must not use its members after the
    // call.
    m_views.erase(id);
    publishFrame();
}

GtkToastView* GtkToastPresenter::toastAt(double x, double y, ToastId* id)
{
    // Walks from the highest id down. onDraw paints in ascending order, so where toasts overlap
    // the click goes to the one painted on top. The id is written just on a hit.
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it) {
        if (it->second->takesTaps() && contains(it->second->boxFrame(), x, y)) {
            *id = it->first;
            return it->second.get();
        }
    }
    return nullptr;
}

void GtkToastPresenter::publishFrame() const
{
    if (!m_webView)
        return;
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it) {
        if (it->second->takesTaps()) {
            auto* frame = g_new(GdkRectangle, 1);
            *frame = it->second->boxFrame();
            // The web view takes over the allocated copy and frees it with g_free when the data is
            // replaced or removed.
            g_object_set_data_full(G_OBJECT(m_webView.get()), kFrameKey, frame, g_free);
            return;
        }
    }
    g_object_set_data(G_OBJECT(m_webView.get()), kFrameKey, nullptr);
}

gboolean GtkToastPresenter::onDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* self = static_cast<GtkToastPresenter*>(data);
    guarded("toast draw", [&] {
        for (const auto& [id, view] : self->m_views)
            view->draw(cr);
    });
    // FALSE lets the signal go on to other handlers.
    return FALSE;
}

gboolean GtkToastPresenter::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkToastPresenter*>(data);
    ToastId id = 0;
    if (!self->toastAt(event->x, event->y, &id))
        return FALSE;
    // The click is the toast's: the page does not see it.
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        self->m_pressed = id;
        self->m_pressX = event->x;
        self->m_pressY = event->y;
    }
    // Other buttons and double clicks on a toast are held back from the page too, but do not start
    // a tap.
    return TRUE;
}

gboolean GtkToastPresenter::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkToastPresenter*>(data);
    // Without a recorded press the click began elsewhere, so the page gets its release.
    if (event->button != GDK_BUTTON_PRIMARY || !self->m_pressed)
        return FALSE;
    // Cleared before the outcome is known, so a drag also ends the press, and the delegate may
    // call fadeOut from within the tap.
    const ToastId pressed = *std::exchange(self->m_pressed, std::nullopt);
    ToastId id = 0;
    // Pressed at (100, 50) and released at (106, 54), the distance is about 7.2 and counts as a
    // tap; released at (108, 56) it is 10 and does not.
    const bool still = std::hypot(event->x - self->m_pressX, event->y - self->m_pressY) <= kTapSlop;
    if (self->toastAt(event->x, event->y, &id) && id == pressed && still) {
        guarded("toast tap", [&] {
            if (self->m_delegate)
                self->m_delegate->toastTapped(id);
        });
    }
    // Consumed even when it was no tap, since the page did not see the press that belongs to it.
    return TRUE;
}

} // namespace tsr
