/*
 * Plays the status bar with the header bar of whichever window holds the web view. The window is
 * looked up again on each call, so a web view that moves is followed, and while there is none the
 * setters change nothing on screen and the getters give false or 0. Header bar events are passed
 * on to the delegate, if one is set.
 */
#include "plugins/statusbar/gtk/GtkStatusBarPresenter.h"

#include "core/TSRWebViewEngineProtocol.h"
#include "platform/gtk/GtkPlatformWindow.h"

#include <cmath>

namespace tsr {

GtkStatusBarPresenter::GtkStatusBarPresenter(const TSRPresenterContext& context)
    : m_context(context)
{
    // The bar appears with the plugin, as a status bar is there before the page asks.
    updateBackground();
}

GtkStatusBarPresenter::~GtkStatusBarPresenter()
{
    m_delegate = nullptr;
    // Goes through window() and not bar(), since bar() would attach this object to the header
    // again just as it is being destroyed.
    if (PlatformWindow* current = window()) {
        if (PlatformHeaderBar* header = current->headerBar())
            header->setDelegate(nullptr);
    }
}

PlatformWindow* GtkStatusBarPresenter::window() const
{
    // The engine is held weakly and may be gone, or may have no widget yet; both count as having
    // no window.
    auto engine = m_context.engine.lock();
    auto* widget = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    return widget ? gtk::GtkPlatformWindow::forWidget(widget) : nullptr;
}

PlatformHeaderBar* GtkStatusBarPresenter::bar() const
{
    PlatformWindow* current = window();
    PlatformHeaderBar* header = current ? current->headerBar() : nullptr;
    // Attached on every lookup, so the header of a new window reports here too. The cast is needed
    // because const getters such as height() also come through here.
    if (header)
        header->setDelegate(const_cast<GtkStatusBarPresenter*>(this));
    return header;
}

bool GtkStatusBarPresenter::isVisible() const
{
    PlatformHeaderBar* header = bar();
    return header && header->isVisible();
}

void GtkStatusBarPresenter::setVisible(bool visible)
{
    if (PlatformHeaderBar* header = bar())
        header->setVisible(visible);
}

void GtkStatusBarPresenter::setStyle(Style style)
{
    if (PlatformHeaderBar* header = bar())
        header->setStyle(style == LightContent ? PlatformHeaderBarStyle::LightContent : PlatformHeaderBarStyle::DarkContent);
}

double GtkStatusBarPresenter::height() const
{
    PlatformHeaderBar* header = bar();
    return header ? header->height() : 0;
}

void GtkStatusBarPresenter::setStripColor(std::optional<std::uint32_t> rgba)
{
    // Kept even when there is no window, so that a later updateBackground() can still apply it.
    m_stripColor = rgba;
    updateBackground();
}

void GtkStatusBarPresenter::setStripShown(bool shown)
{
    m_stripShown = shown;
    updateBackground();
}

void GtkStatusBarPresenter::updateBackground() const
{
    if (PlatformHeaderBar* header = bar())
        header->setBackgroundColor(m_stripColor);
}

void GtkStatusBarPresenter::setWebViewTop(double top)
{
    // The window takes whole units, so the top is rounded: 46.5 becomes 47.
    if (PlatformWindow* current = window())
        current->setContentTopInset(static_cast<int>(std::lround(top)));
}

void GtkStatusBarPresenter::headerBarTapped()
{
    if (m_delegate)
        m_delegate->statusBarTapped();
}

void GtkStatusBarPresenter::headerBarVisibilityChanged(bool visible)
{
    if (m_delegate)
        m_delegate->statusBarVisibilityChanged(visible);
}

// The new height is not passed on; the plugin asks height() for it when it lays out.
void GtkStatusBarPresenter::headerBarHeightChanged(int)
{
    if (m_delegate)
        m_delegate->statusBarFrameChanged();
}

} // namespace tsr
