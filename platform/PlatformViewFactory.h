#pragma once

#include "core/TSRPresenters.h"
#include "platform/PlatformWebView.h"
#include "platform/PlatformWindow.h"

#include <memory>

namespace tsr {

// Creates the toolkit's windows and web views, and holds the presenters of the plugins'
// screens on this toolkit. The desktop installs its factory at start-up; tests install a
// fake one.
class PlatformViewFactory {
public:
    virtual ~PlatformViewFactory() = default;

    virtual std::unique_ptr<PlatformWindow> createWindow() = 0;
    // A window that stays above the given one (for pages opened as new windows).
    virtual std::unique_ptr<PlatformWindow> createChildWindow(PlatformWindow& parent) = 0;
    virtual std::unique_ptr<PlatformWebView> createWebView(const PlatformWebViewConfiguration& configuration) = 0;

    TSRPresenters& presenters() { return m_presenters; }
    const TSRPresenters& presenters() const { return m_presenters; }

    static PlatformViewFactory* shared() { return slot(); }
    static void setShared(PlatformViewFactory* factory) { slot() = factory; }

private:
    TSRPresenters m_presenters;

    static PlatformViewFactory*& slot()
    {
        static PlatformViewFactory* factory = nullptr;
        return factory;
    }
};

} // namespace tsr
