#pragma once

#include "base/GObjectPtr.h"
#include "core/TSRPresenters.h"
#include "plugins/keyboard/KeyboardPresenter.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tsr {

// The keyboard's view of the desktop. An on-screen keyboard of a phone shell or a desktop
// makes room for itself by shrinking the window, so the visible height is the height of the
// window that shows the web view. Which element has the focus only the page knows: a script
// added to every page of the web view (and run once in the page already there) posts
// whether the focused element takes text to a message handler of its own. Scrolling is
// frozen with a user style sheet that turns the page's own scrolling off and a script that
// puts any scroll a script makes back to the top-left corner.
class GtkKeyboardPresenter final : public KeyboardPresenter {
public:
    explicit GtkKeyboardPresenter(const TSRPresenterContext& context);
    ~GtkKeyboardPresenter() override;
    GtkKeyboardPresenter(const GtkKeyboardPresenter&) = delete;
    GtkKeyboardPresenter& operator=(const GtkKeyboardPresenter&) = delete;

    void setDelegate(KeyboardPresenterDelegate* delegate) override { m_delegate = delegate; }
    std::optional<double> visibleHeight() const override;
    void setScrollDisabled(bool disabled) override;
    void endEditing() override;

private:
    void watchToplevel();
    void evaluate(const char* script) const;
    static void onHierarchyChanged(GtkWidget*, GtkWidget*, gpointer);
    static void onToplevelSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);
    static void onFocusMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);

    TSRPresenterContext m_context;
    KeyboardPresenterDelegate* m_delegate = nullptr;
    GObjectPtr<WebKitWebView> m_webView;
    GObjectPtr<WebKitUserContentManager> m_contentManager;
    GObjectPtr<GtkWidget> m_toplevel;
    WebKitUserScript* m_focusScript = nullptr;
    WebKitUserScript* m_scrollLockScript = nullptr;
    WebKitUserStyleSheet* m_scrollLockStyle = nullptr;
    gulong m_focusSignal = 0;
    int m_lastHeight = -1;
};

} // namespace tsr
