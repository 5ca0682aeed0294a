/*
 * Makes sheets that look up their parent window through a weak reference to the engine, so a sheet
 * does not keep the engine alive.
 */
#include "plugins/safariview/gtk/GtkSafariViewPresenter.h"

#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/safariview/gtk/GtkSafariSheet.h"

namespace tsr::gtk {

std::shared_ptr<SafariSheet> GtkSafariViewPresenter::createSheet(const Url& url, bool enterReaderModeIfAvailable)
{
    // WebKitGTK has no reader mode; the page is shown as it is.
    (void)enterReaderModeIfAvailable;
    std::weak_ptr<TSRWebViewEngineProtocol> engine = m_context.engine;
    return std::make_shared<GtkSafariSheet>(url, [engine]() -> GtkWindow* {
        auto current = engine.lock();
        auto* view = current ? static_cast<GtkWidget*>(current->engineWebView()) : nullptr;
        GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
        // For a view outside a window GTK returns the topmost ancestor, hence the type check.
        return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    });
}

} // namespace tsr::gtk
