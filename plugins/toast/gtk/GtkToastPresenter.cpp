#include "plugins/toast/gtk/GtkToastPresenter.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/toast/gtk/GtkToastView.h"

#include <algorithm>

namespace tsr {

GtkToastPresenter::GtkToastPresenter(const TSRPresenterContext& context)
    : m_context(context)
{
}

GtkToastPresenter::~GtkToastPresenter()
{
    m_delegate = nullptr;
    m_views.clear();
    if (m_overlay)
        g_signal_handlers_disconnect_by_data(m_overlay.get(), this);
}

GtkWidget* GtkToastPresenter::webView() const
{
    auto engine = m_context.engine.lock();
    return engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
}

void GtkToastPresenter::show(ToastId id, const Toast& toast)
{
    GtkWidget* view = webView();
    GtkWidget* parent = view ? gtk_widget_get_parent(view) : nullptr;
    if (!parent || !GTK_IS_OVERLAY(parent)) {
        // Nowhere to draw: the toast is timed as if it had faded in.
        logLine("ERROR: Toast: the web view lies in no overlay; the toast is not drawn");
        if (m_delegate)
            m_delegate->toastFadeInFinished(id);
        return;
    }
    if (m_overlay.get() != parent) {
        if (m_overlay)
            g_signal_handlers_disconnect_by_data(m_overlay.get(), this);
        m_overlay = GObjectPtr<GtkWidget>::retain(parent);
        g_signal_connect(m_overlay.get(), "get-child-position", G_CALLBACK(onGetChildPosition), this);
    }
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    auto toastView = std::make_unique<GtkToastView>(*this, id, toast, std::max(area.width, 1), std::max(area.height, 1));
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay.get()), toastView->widget());
    gtk_widget_show(toastView->widget());
    GtkToastView& shown = *toastView;
    m_views[id] = std::move(toastView);
    shown.fadeIn();
}

void GtkToastPresenter::fadeOut(ToastId id)
{
    if (auto found = m_views.find(id); found != m_views.end())
        found->second->fadeOut();
}

void GtkToastPresenter::fadeInFinished(ToastId id)
{
    guarded("toast fade-in", [&] {
        if (m_delegate)
            m_delegate->toastFadeInFinished(id);
    });
}

void GtkToastPresenter::tapped(ToastId id)
{
    if (m_delegate)
        m_delegate->toastTapped(id);
}

void GtkToastPresenter::fadeOutFinished(ToastId id) { m_views.erase(id); }

gboolean GtkToastPresenter::onGetChildPosition(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<GtkToastPresenter*>(data);
    for (const auto& [id, view] : self->m_views) {
        if (view->widget() != widget)
            continue;
        // The web view's area in the overlay's coordinates is the toast's container.
        GtkWidget* web = self->webView();
        GtkAllocation overlay;
        GtkAllocation area;
        gtk_widget_get_allocation(self->m_overlay.get(), &overlay);
        if (web)
            gtk_widget_get_allocation(web, &area);
        else
            area = overlay;
        *allocation = view->placement(area.x - overlay.x, area.y - overlay.y, area.width, area.height);
        return TRUE;
    }
    return FALSE;
}

} // namespace tsr
