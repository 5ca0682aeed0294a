#pragma once

#include "base/Value.h"
#include "platform/PlatformViewFactory.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// Receives the application's own events. Main thread only; exceptions thrown here are
// caught by the platform, logged, and end the run with a failure status.
class PlatformApplicationDelegate {
public:
    virtual ~PlatformApplicationDelegate() = default;
    // The first instance has started: create the window and load the page.
    virtual void applicationDidFinishLaunching() = 0;
    // The same, for a process that was started to handle something: launchOptions holds it
    // (an application action activated from outside, under "action": {"name", "target"}).
    virtual void applicationDidFinishLaunchingWithOptions(const Value& launchOptions)
    {
        (void)launchOptions;
        applicationDidFinishLaunching();
    }
    // The actions the application offers to the desktop (a desktop notification's click
    // activates one), asked once when the application starts running. Each takes one string.
    virtual std::vector<std::string> applicationActionNames() const { return {}; }
    // One of those actions was activated while the application runs.
    virtual void applicationDidActivateAction(const std::string& name, const std::string& target)
    {
        (void)name, (void)target;
    }
    // Another program asked this application to open a URL (a second launch with a URL,
    // or the desktop's handler for the application's URL scheme).
    virtual void applicationOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication)
    {
        (void)url, (void)sourceApplication;
    }
    // A second launch of the same application handed over its arguments (without the
    // program name); URLs among them have already been given to applicationOpenURL.
    virtual void applicationDidReceiveRemoteLaunch(const std::vector<std::string>& arguments) { (void)arguments; }
    virtual void applicationDidReceiveMemoryWarning() { }
    // The application is ending: its last window was closed, a termination signal arrived
    // (SIGTERM, SIGINT, SIGHUP), the desktop session ends, or quit() was called. The
    // platform then keeps the main loop running until applicationHasSettled() holds, at most
    // for PlatformApplication::kTerminationGrace (a second termination signal cuts the wait
    // short), and ends with applicationWillTerminate().
    virtual void applicationWillBeginTermination() { }
    // Asked repeatedly while the application ends; true when nothing is left to wait for.
    virtual bool applicationHasSettled() { return true; }
    // The application is about to end.
    virtual void applicationWillTerminate() { }
};

struct PlatformApplicationOptions {
    // Keeps one running instance per identifier; empty or invalid means no uniqueness.
    std::string identifier;
    bool unique = true;
    // Extracts the URLs from a launch's arguments (without the program name).
    std::function<std::vector<std::string>(const std::vector<std::string>&)> urlsFromArguments;
    // Where web views keep their persistent data (local storage, databases, cookies) and
    // their caches; empty keeps the toolkit's defaults.
    std::filesystem::path websiteDataDirectory;
    std::filesystem::path websiteCacheDirectory;
    // The only folders whose files pages may load through file URLs (the bundle's and the
    // application's own data folders); the web process sandbox also sees them, read-only.
    // Empty: file URLs are not restricted.
    std::vector<std::filesystem::path> pageReadableFolders;
    // Runs the web processes in the toolkit's sandbox where the machine supports it.
    bool webProcessSandbox = true;
};

// The application object: main loop, single instance, open-URL requests, shutdown.
class PlatformApplication : public PlatformViewFactory {
public:
    // How long an ending application waits for its delegate to settle.
    static constexpr std::chrono::milliseconds kTerminationGrace { 5000 };

    // Runs the main loop with the arguments (program name first) and returns the exit
    // status. A second instance hands its arguments to the first and returns at once.
    virtual int run(PlatformApplicationDelegate& delegate, const std::vector<std::string>& arguments) = 0;
    // Ends the main loop after the current event; run() then returns the status.
    virtual void quit(int status = 0) = 0;
    // True when this process is the instance that owns the identifier (or runs alone).
    virtual bool isPrimaryInstance() const = 0;
};

} // namespace tsr
