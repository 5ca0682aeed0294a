#pragma once

#include "base/Url.h"
#include "base/Value.h"
#include "host/ApplicationLifecycle.h"
#include "platform/PlatformApplication.h"
#include "platform/PlatformWindow.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tsr {

class TSRApplicationHooks;
class TSRPageSettler;
class TSRViewController;

// The application's delegate: creates the window and the host view controller, turns the
// window's and the session's events into lifecycle notifications, and posts URLs that other
// programs open in the application as the two open-URL notifications.
//
// Launching runs willFinishLaunching(), then the plugin packages' launch hooks with the launch
// options (TSRApplicationHooks), then the delegate's own launch work, didFinishLaunching(),
// whose result is the launch's result. Application actions activated from outside reach the
// packages' action handlers.
class TSRAppDelegate : public PlatformApplicationDelegate, public PlatformWindowDelegate {
public:
    static constexpr int kVersionMajor = 7;
    static constexpr int kVersionMinor = 1;
    static constexpr int kVersionPatch = 1;
    static constexpr int kDefaultWidth = 1024;
    static constexpr int kDefaultHeight = 768;

    explicit TSRAppDelegate(PlatformViewFactory& views);
    ~TSRAppDelegate() override;
    TSRAppDelegate(const TSRAppDelegate&) = delete;
    TSRAppDelegate& operator=(const TSRAppDelegate&) = delete;

    static std::string versionText();

    virtual bool willFinishLaunching();
    // The delegate's own launch work: the window and the host view controller.
    virtual bool didFinishLaunching();
    // Runs the launch hooks with the options, then didFinishLaunching(); returns its result.
    bool finishLaunching(const Value& launchOptions);
    // What the application was launched with (an empty dictionary before the launch).
    const Value& launchOptions() const { return m_launchOptions; }
    // The hooks this delegate runs; the process's shared ones unless a test sets others.
    void setApplicationHooks(const TSRApplicationHooks* hooks) { m_hooks = hooks; }
    // Posts the open-URL notifications; false when there is no URL. options may hold
    // "sourceApplication" and "annotation".
    bool openURL(const std::optional<Url>& url, const Value& options);

    // PlatformApplicationDelegate.
    void applicationDidFinishLaunching() override;
    void applicationDidFinishLaunchingWithOptions(const Value& launchOptions) override;
    std::vector<std::string> applicationActionNames() const override;
    void applicationDidActivateAction(const std::string& name, const std::string& target) override;
    void applicationOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication) override;
    void applicationDidReceiveRemoteLaunch(const std::vector<std::string>& arguments) override;
    void applicationDidReceiveMemoryWarning() override;
    // The page hears "resign" and "pause" (unless it already did) and the view disappears.
    void applicationWillBeginTermination() override;
    // True once the page has finished the work those events started (TSRPageSettler).
    bool applicationHasSettled() override;
    void applicationWillTerminate() override;

    // PlatformWindowDelegate. Hiding and showing the window make the view disappear and
    // appear; closing it sends the page to the background before the window goes; a new
    // content size lays the view out again.
    void windowFocusChanged(bool focused) override;
    void windowHiddenChanged(bool hidden) override;
    bool windowShouldClose() override;
    void windowDidClose() override;
    void windowContentSizeChanged(int width, int height) override;

    PlatformWindow* window() const { return m_window.get(); }
    const std::shared_ptr<TSRViewController>& viewController() const { return m_viewController; }
    void setViewController(std::shared_ptr<TSRViewController> controller) { m_viewController = std::move(controller); }
    ApplicationLifecycle& lifecycle() { return m_lifecycle; }

protected:
    PlatformViewFactory& m_views;

private:
    // The view's appearance follows the window; each change is announced once.
    void viewDisappears();
    void viewAppears();

    std::unique_ptr<PlatformWindow> m_window;
    std::unique_ptr<TSRPageSettler> m_settler;
    bool m_viewShown = false;
    std::optional<std::pair<int, int>> m_contentSize;
    std::shared_ptr<TSRViewController> m_viewController;
    ApplicationLifecycle m_lifecycle;
    const TSRApplicationHooks* m_hooks = nullptr;
    Value m_launchOptions = Value::object();
};

} // namespace tsr
