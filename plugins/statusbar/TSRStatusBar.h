#pragma once

#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/statusbar/StatusBarPresenter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class TSRPluginResult;

// The status bar plugin (service "StatusBar"): whether the bar overlays the web view or the
// web view starts below it, the bar's text style, the colour of the strip behind it, and
// whether it is shown; the bar's visibility and taps go back to the page on the callback of
// its "_ready" command. Main thread only.
class TSRStatusBar final : public TSRPlugin, private StatusBarPresenterDelegate {
public:
    // Asks the platform for the status bar's presenter (StatusBarPresenter).
    explicit TSRStatusBar(const TSRPluginCreation& creation);
    ~TSRStatusBar() override;

    std::string className() const override { return "TSRStatusBar"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void onReset() override;
    void dispose() override;

    void ready(const TSRInvokedUrlCommand& command);
    void overlaysWebView(const TSRInvokedUrlCommand& command);
    void styleDefault(const TSRInvokedUrlCommand& command);
    void styleLightContent(const TSRInvokedUrlCommand& command);
    void styleBlackTranslucent(const TSRInvokedUrlCommand& command);
    void styleBlackOpaque(const TSRInvokedUrlCommand& command);
    void backgroundColorByName(const TSRInvokedUrlCommand& command);
    void backgroundColorByHexString(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);

    bool statusBarOverlaysWebView() const { return m_statusBarOverlaysWebView; }
    void setStatusBarOverlaysWebView(bool overlays);
    bool statusBarVisible() const { return m_statusBarVisible; }
    bool viewControllerBasedStatusBarAppearance() const { return m_viewControllerBasedAppearance; }
    const std::optional<std::uint32_t>& statusBarBackgroundColor() const { return m_statusBarBackgroundColor; }
    const std::optional<std::string>& eventsCallbackId() const { return m_eventsCallbackId; }
    // Lays the web view out by the bar's height and inset and the overlay switch.
    void resizeWebView();

private:
    void statusBarTapped() override;
    void statusBarVisibilityChanged(bool visible) override;
    void statusBarFrameChanged() override;

    void setStyleForStatusBar(StatusBarPresenter::Style style);
    // Maps a "StatusBarStyle" preference to a style; other values are ignored.
    void setStatusBarStyle(const std::string& style);
    void initializeStatusBarBackgroundView();
    void setStripColor(std::optional<std::uint32_t> rgba);
    void sendEvent(const TSRPluginResult& result);

    std::shared_ptr<StatusBarPresenter> m_presenter;
    bool m_statusBarOverlaysWebView = false;
    bool m_viewControllerBasedAppearance = true;
    std::optional<std::uint32_t> m_statusBarBackgroundColor;
    std::optional<std::string> m_eventsCallbackId;
    bool m_statusBarVisible = true;
    bool m_scrollsToTop = false;
    std::vector<NotificationCenter::Token> m_observers;
};

} // namespace tsr
