/*
 * Swaps itself in as the shared factory and puts the previous one back when destroyed, so nested
 * factories must end in reverse order of creation.
 */
#include "platform/testing/FakeViewFactory.h"

namespace tsr::testing {

FakeViewFactory::FakeViewFactory()
    : m_previous(PlatformViewFactory::shared())
{
    PlatformViewFactory::setShared(this);
}

FakeViewFactory::~FakeViewFactory() { PlatformViewFactory::setShared(m_previous); }

std::unique_ptr<PlatformWindow> FakeViewFactory::createWindow()
{
    auto window = std::make_unique<FakePlatformWindow>();
    // The caller owns the window; this pointer dangles once the caller destroys it.
    m_windows.push_back(window.get());
    return window;
}

std::unique_ptr<PlatformWindow> FakeViewFactory::createChildWindow(PlatformWindow&) { return createWindow(); }

std::unique_ptr<PlatformWebView> FakeViewFactory::createWebView(const PlatformWebViewConfiguration& configuration)
{
    auto webView = std::make_unique<FakePlatformWebView>(configuration);
    m_webViews.push_back(webView.get());
    return webView;
}

} // namespace tsr::testing
