#include "plugins/template/gtk/GtkTemplatePresenter.h"

#include "core/TSRWebViewEngineProtocol.h"

#include <gtk/gtk.h>

namespace tsr::gtk {

GtkTemplatePresenter::GtkTemplatePresenter(TSRPresenterContext context)
    : m_context(std::move(context))
{
}

bool GtkTemplatePresenter::show(const std::string& text)
{
    // The window is looked up each time: the engine's web view is made after the plugin
    // may have been, and is placed in a window later still.
    auto engine = m_context.engine.lock();
    auto* webView = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    GtkWidget* toplevel = webView ? gtk_widget_get_toplevel(webView) : nullptr;
    if (!toplevel || !GTK_IS_WINDOW(toplevel))
        return false;
    gtk_window_set_title(GTK_WINDOW(toplevel), text.c_str());
    return true;
}

} // namespace tsr::gtk
