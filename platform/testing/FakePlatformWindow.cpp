/*
 * Keeps panels in a queue and animations in a list. An animation jumps to its target opacity and
 * calls done before returning, so tests need no timer.
 */
#include "platform/testing/FakePlatformWindow.h"

namespace tsr::testing {

void FakePlatformWindow::animateLaunchViewOpacity(double target, std::chrono::milliseconds duration, std::function<void()> done)
{
    m_animations.push_back({ target, duration });
    m_launchOpacity = target;
    if (done)
        done();
}

FakePlatformWindow::~FakePlatformWindow()
{
    while (!m_panels.empty()) {
        // Removed before its completion runs; a panel opened by that completion joins the queue
        // and this loop answers it too.
        Panel panel = std::move(m_panels.front());
        m_panels.pop_front();
        // Three buttons give index 2. The cast comes before the subtraction, so an empty list
        // gives -1.
        panel.completion(static_cast<int>(panel.panel.buttons.size()) - 1, std::nullopt);
    }
}

void FakePlatformWindow::runPanel(const PlatformPanel& panel, PanelCompletion completion)
{
    m_panels.push_back({ panel, std::move(completion) });
}

bool FakePlatformWindow::answerPanel(int buttonIndex, const std::optional<std::string>& text)
{
    if (m_panels.empty())
        return false;
    Panel panel = std::move(m_panels.front());
    m_panels.pop_front();
    panel.completion(buttonIndex, text);
    return true;
}

} // namespace tsr::testing
