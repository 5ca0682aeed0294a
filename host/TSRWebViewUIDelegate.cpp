#include "host/TSRWebViewUIDelegate.h"

#include "base/Dispatcher.h"
#include "platform/PlatformViewFactory.h"
#include "platform/PlatformWindow.h"

#include <algorithm>

namespace tsr {

// A page opened as a new window: its web view and the window showing it.
struct TSRWebViewUIDelegate::OpenWindow {
    std::unique_ptr<PlatformWebView> webView;
    std::unique_ptr<PlatformWindow> window;

    ~OpenWindow()
    {
        if (window)
            window->setContentView(nullptr);
        if (webView)
            webView->setDelegate(nullptr);
    }
};

TSRWebViewUIDelegate::TSRWebViewUIDelegate(std::string title, bool allowNewWindows, WindowProvider windowProvider)
    : m_title(std::move(title))
    , m_allowNewWindows(allowNewWindows)
    , m_windowProvider(std::move(windowProvider))
{
}

TSRWebViewUIDelegate::~TSRWebViewUIDelegate() = default;

void TSRWebViewUIDelegate::runScriptDialog(const ScriptDialogRequest& request, ScriptDialogCompletion completion)
{
    PlatformWindow* window = m_windowProvider ? m_windowProvider() : nullptr;
    if (!window) {
        // Nowhere to ask: the page gets the answer of a dismissed dialog.
        completion({});
        return;
    }
    // Button titles are the keys themselves: the application has no localisations for them.
    PlatformPanel panel { m_title, request.message, { "OK" }, std::nullopt };
    if (request.kind != ScriptDialogKind::Alert)
        panel.buttons.push_back("Cancel");
    if (request.kind == ScriptDialogKind::Prompt)
        panel.textField = request.defaultText;
    const ScriptDialogKind kind = request.kind;
    window->runPanel(panel,
        [kind, completion = std::move(completion)](int buttonIndex, const std::optional<std::string>& text) mutable {
            ScriptDialogResponse response;
            const bool ok = buttonIndex == 0;
            if (kind == ScriptDialogKind::Confirm)
                response.confirmed = ok;
            if (kind == ScriptDialogKind::Prompt && ok) {
                response.confirmed = true;
                response.text = text.value_or("");
            }
            completion(response);
        });
}

PlatformWebView* TSRWebViewUIDelegate::createWebView(
    PlatformWebView& source, const PlatformNavigationAction& action, PlatformWebViewDelegate* delegate)
{
    if (action.frame == NavigationFrame::Main)
        return nullptr;
    if (!m_allowNewWindows) {
        // Loaded in place: a window the user asked for is the page's own top-level load; one
        // a script opened alone, from a frame perhaps, is decided like the script's other
        // navigations.
        if (action.userGesture)
            source.loadRequest(action.request);
        else
            source.loadRequestForPage(action.request);
        return nullptr;
    }
    PlatformWindow* parent = m_windowProvider ? m_windowProvider() : nullptr;
    auto* factory = PlatformViewFactory::shared();
    if (!parent || !factory)
        return nullptr;
    auto entry = std::make_unique<OpenWindow>();
    entry->webView = source.createRelatedWebView();
    entry->window = factory->createChildWindow(*parent);
    if (!entry->webView || !entry->window)
        return nullptr;
    entry->webView->setDelegate(delegate);
    entry->window->setContentView(entry->webView.get());
    entry->window->show();
    PlatformWebView* created = entry->webView.get();
    m_windows.push_back(std::move(entry));
    return created;
}

void TSRWebViewUIDelegate::webViewDidClose(PlatformWebView& webView)
{
    auto found = std::find_if(
        m_windows.begin(), m_windows.end(), [&](const auto& entry) { return entry->webView.get() == &webView; });
    if (found == m_windows.end())
        return;
    // The web view is still inside its own signal; let it go once that has returned.
    std::shared_ptr<OpenWindow> closing(found->release());
    m_windows.erase(found);
    closing->window->close();
    Dispatcher::shared().dispatchMain([closing] { });
}

} // namespace tsr
