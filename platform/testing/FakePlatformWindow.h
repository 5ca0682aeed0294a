#pragma once

#include "platform/PlatformWindow.h"

#include <deque>
#include <vector>

namespace tsr::testing {

// A window that records what the host asks of it; panels wait until the test answers them.
class FakePlatformWindow final : public PlatformWindow {
public:
    struct Animation {
        double target;
        std::chrono::milliseconds duration;
    };
    struct Panel {
        PlatformPanel panel;
        PanelCompletion completion;
    };

    // Panels nobody answered are answered as a real window's are when it goes: as if their
    // last button was pressed.
    ~FakePlatformWindow() override;

    void setDelegate(PlatformWindowDelegate* delegate) override { m_delegate = delegate; }
    void setTitle(const std::string& title) override { m_title = title; }
    void setDefaultSize(int width, int height) override { m_size = { width, height }; }
    void setContentView(PlatformWebView* webView) override { m_content = webView; }
    void setBackgroundColor(std::uint32_t rgba) override { m_backgroundColor = rgba; }
    void setContentTopInset(int pixels) override { m_contentTopInset = pixels; }
    int contentTopInset() const override { return m_contentTopInset; }
    // The fake window has no header bar.
    PlatformHeaderBar* headerBar() override { return nullptr; }
    void setLaunchViewColor(std::uint32_t rgba) override { m_launchColor = rgba; }
    void setLaunchViewOpacity(double opacity) override { m_launchOpacity = opacity; }
    double launchViewOpacity() const override { return m_launchOpacity; }
    // Takes effect at once (the animation's end state) and is recorded.
    void animateLaunchViewOpacity(double target, std::chrono::milliseconds duration, std::function<void()> done) override;
    void runPanel(const PlatformPanel& panel, PanelCompletion completion) override;
    void show() override { m_visible = true; }
    void close() override { m_visible = false; ++m_closeCount; }
    bool isVisible() const override { return m_visible; }
    void* nativeHandle() const override { return const_cast<int*>(&m_identity); }

    PlatformWindowDelegate* delegate() const { return m_delegate; }
    const std::string& title() const { return m_title; }
    PlatformWebView* contentView() const { return m_content; }
    std::optional<std::uint32_t> launchColor() const { return m_launchColor; }
    std::optional<std::uint32_t> backgroundColor() const { return m_backgroundColor; }
    const std::vector<Animation>& animations() const { return m_animations; }
    std::deque<Panel>& panels() { return m_panels; }
    // Presses a button of the oldest open panel; false when none is open.
    bool answerPanel(int buttonIndex, const std::optional<std::string>& text = std::nullopt);
    int closeCount() const { return m_closeCount; }

private:
    PlatformWindowDelegate* m_delegate = nullptr;
    int m_identity = 0;
    std::string m_title;
    std::pair<int, int> m_size { 0, 0 };
    PlatformWebView* m_content = nullptr;
    std::optional<std::uint32_t> m_backgroundColor;
    int m_contentTopInset = 0;
    std::optional<std::uint32_t> m_launchColor;
    double m_launchOpacity = 0;
    std::vector<Animation> m_animations;
    std::deque<Panel> m_panels;
    bool m_visible = false;
    int m_closeCount = 0;
};

} // namespace tsr::testing
