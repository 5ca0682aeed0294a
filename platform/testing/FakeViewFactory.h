#pragma once

#include "platform/PlatformViewFactory.h"
#include "platform/testing/FakePlatformWebView.h"
#include "platform/testing/FakePlatformWindow.h"

#include <vector>

namespace tsr::testing {

// Creates fake windows and web views and remembers them (not owning them) so a test can
// reach what the host created. Installs itself as the shared factory while it lives.
class FakeViewFactory final : public PlatformViewFactory {
public:
    FakeViewFactory();
    ~FakeViewFactory() override;

    std::unique_ptr<PlatformWindow> createWindow() override;
    std::unique_ptr<PlatformWindow> createChildWindow(PlatformWindow& parent) override;
    std::unique_ptr<PlatformWebView> createWebView(const PlatformWebViewConfiguration& configuration) override;

    const std::vector<FakePlatformWindow*>& windows() const { return m_windows; }
    const std::vector<FakePlatformWebView*>& webViews() const { return m_webViews; }
    FakePlatformWebView* lastWebView() const { return m_webViews.empty() ? nullptr : m_webViews.back(); }

private:
    PlatformViewFactory* m_previous;
    std::vector<FakePlatformWindow*> m_windows;
    std::vector<FakePlatformWebView*> m_webViews;
};

} // namespace tsr::testing
