#pragma once

#include "platform/PlatformWebView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsr {

class PlatformWindow;

// Shows the page's alert, confirm and prompt dialogs as panels titled with the
// application's name, and opens the windows the page asks for.
class TSRWebViewUIDelegate {
public:
    // Finds the window panels and new windows are shown over (the host's window).
    using WindowProvider = std::function<PlatformWindow*()>;

    TSRWebViewUIDelegate(std::string title, bool allowNewWindows, WindowProvider windowProvider);
    ~TSRWebViewUIDelegate();

    const std::string& title() const { return m_title; }
    bool allowNewWindows() const { return m_allowNewWindows; }

    void runScriptDialog(const ScriptDialogRequest& request, ScriptDialogCompletion completion);
    // Returns the new window's web view, or nullptr when the page gets no new window (the
    // request then loads in the source web view unless it targeted the main frame).
    PlatformWebView* createWebView(PlatformWebView& source, const PlatformNavigationAction& action,
        PlatformWebViewDelegate* delegate);
    void webViewDidClose(PlatformWebView& webView);
    std::size_t openWindowCount() const { return m_windows.size(); }

private:
    struct OpenWindow;

    std::string m_title;
    bool m_allowNewWindows;
    WindowProvider m_windowProvider;
    std::vector<std::unique_ptr<OpenWindow>> m_windows;
};

} // namespace tsr
