#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

// The browsed page's alert, confirm and prompt panels: modal dialogs over the browser
// window, titled with the application's display name.
class TSRWKInAppBrowserUIDelegate {
public:
    using WindowProvider = std::function<GtkWindow*()>;

    explicit TSRWKInAppBrowserUIDelegate(std::string title);

    // Where panels are shown from (the browser's window while it exists).
    void setViewController(WindowProvider provider) { m_viewController = std::move(provider); }
    GtkWindow* getViewController() const { return m_viewController ? m_viewController() : nullptr; }
    const std::string& title() const { return m_title; }

    // Shows the panel for the page's dialog and answers the page when the user has chosen:
    // OK, or Cancel (also when the panel is closed without a button). Returns false for a
    // dialog it leaves to the web view (the before-unload question).
    bool runScriptDialog(WebKitScriptDialog* dialog);

private:
    std::string m_title;
    WindowProvider m_viewController;
};

} // namespace tsr::gtk
