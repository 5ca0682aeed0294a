#pragma once

#include "base/Url.h"
#include "base/Value.h"
#include "host/ApplicationLifecycle.h"
#include "platform/PlatformApplication.h"
#include "platform/PlatformWindow.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class TSRViewController;

// The application's delegate: creates the window and the host view controller, turns the
// window's and the session's events into lifecycle notifications, and posts URLs that other
// programs open in the application as the two open-URL notifications.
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
    virtual bool didFinishLaunching();
    // Posts the open-URL notifications; false when there is no URL. options may hold
    // "sourceApplication" and "annotation".
    bool openURL(const std::optional<Url>& url, const Value& options);

    // PlatformApplicationDelegate.
    void applicationDidFinishLaunching() override;
    void applicationOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication) override;
    void applicationDidReceiveRemoteLaunch(const std::vector<std::string>& arguments) override;
    void applicationDidReceiveMemoryWarning() override;
    void applicationWillTerminate() override;

    // PlatformWindowDelegate.
    void windowFocusChanged(bool focused) override;
    void windowHiddenChanged(bool hidden) override;

    PlatformWindow* window() const { return m_window.get(); }
    const std::shared_ptr<TSRViewController>& viewController() const { return m_viewController; }
    void setViewController(std::shared_ptr<TSRViewController> controller) { m_viewController = std::move(controller); }
    ApplicationLifecycle& lifecycle() { return m_lifecycle; }

protected:
    PlatformViewFactory& m_views;

private:
    std::unique_ptr<PlatformWindow> m_window;
    std::shared_ptr<TSRViewController> m_viewController;
    ApplicationLifecycle m_lifecycle;
};

} // namespace tsr
