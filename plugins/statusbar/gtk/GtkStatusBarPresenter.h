#pragma once

#include "core/TSRPresenters.h"
#include "platform/PlatformHeaderBar.h"
#include "plugins/statusbar/StatusBarPresenter.h"

#include <memory>

namespace tsr {

class PlatformWindow;

// The status bar on the desktop: the header bar of the window that shows the web view. The
// bar is the status bar and the strip behind it at once: its background is the strip's
// colour (the theme's header colour until the page sets one), whether it lies over the web
// view or above it. A bar over the web view cannot let the page show through, as GTK 3
// does not paint a web view under a widget laid over it; it covers the page's top as a
// phone's status bar covers it. The desktop has no part of the window that the system draws
// over, so the top inset is 0.
class GtkStatusBarPresenter final : public StatusBarPresenter, private PlatformHeaderBarDelegate {
public:
    explicit GtkStatusBarPresenter(const TSRPresenterContext& context);
    ~GtkStatusBarPresenter() override;

    void setDelegate(StatusBarPresenterDelegate* delegate) override { m_delegate = delegate; }
    bool isVisible() const override;
    void setVisible(bool visible) override;
    void setStyle(Style style) override;
    double height() const override;
    float topInset() const override { return 0; }
    void setStripColor(std::optional<std::uint32_t> rgba) override;
    void setStripShown(bool shown) override;
    void setWebViewTop(double top) override;

private:
    void headerBarTapped() override;
    void headerBarVisibilityChanged(bool visible) override;
    void headerBarHeightChanged(int height) override;

    // The window that shows the web view now, and its header bar (made and wired on first
    // use); nullptr while the web view is in no such window.
    PlatformWindow* window() const;
    PlatformHeaderBar* bar() const;
    void updateBackground() const;

    TSRPresenterContext m_context;
    StatusBarPresenterDelegate* m_delegate = nullptr;
    std::optional<std::uint32_t> m_stripColor;
    bool m_stripShown = false;
};

} // namespace tsr
