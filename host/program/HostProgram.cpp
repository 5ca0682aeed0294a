#include "host/program/HostProgram.h"

#include "base/ApplicationId.h"
#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/Paths.h"
#include "base/TemporaryFileRecord.h"
#include "base/UserDefaults.h"
#include "core/TSRApplicationHooks.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "host/AppDelegate.h"
#include "core/TSRPluginPackage.h"
#include "host/BuiltinPlugins.h"
#include "host/HeadlessDisplay.h"
#include "host/HostOptions.h"
#include "host/TSRViewController.h"
#include "host/TSRWebViewEngineBase.h"
#include "host/program/BundledPlugins.h"
#include "platform/PlatformWebView.h"
#include "platform/gtk/GtkPlatform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace tsr {

namespace {

// How long after the first page load the screenshot is taken, so the page has painted.
constexpr std::chrono::milliseconds kScreenshotDelay { 500 };

// A screenshot asked for on the command line may still be on its way when the time to
// quit comes; quitting then waits for it, but not longer than this.
constexpr std::chrono::milliseconds kScreenshotGrace { 10000 };
constexpr std::chrono::milliseconds kQuitPollInterval { 100 };

void takeScreenshot(AppDelegate& delegate, const std::filesystem::path& file, std::function<void()> done)
{
    auto controller = delegate.viewController();
    PlatformWebView* webView = controller ? controller->webView() : nullptr;
    if (!webView) {
        logLine("ERROR: no web view to take a screenshot of");
        done();
        return;
    }
    webView->snapshot(file, [file, done](bool ok) {
        if (ok)
            logf("Screenshot saved to {}", file.string());
        else
            logf("ERROR: could not save the screenshot to {}", file.string());
        done();
    });
}

// Quits once no screenshot is pending or the grace time is over.
void quitWhenDone(PlatformApplication& application, Dispatcher& dispatcher, const bool& screenshotPending,
    std::chrono::milliseconds waited)
{
    if (!screenshotPending || waited >= kScreenshotGrace) {
        if (screenshotPending)
            logLine("ERROR: quitting without the screenshot: the page did not load in time");
        application.quit(0);
        return;
    }
    dispatcher.dispatchMainAfter(kQuitPollInterval, [&application, &dispatcher, &screenshotPending, waited] {
        quitWhenDone(application, dispatcher, screenshotPending, waited + kQuitPollInterval);
    });
}

} // namespace

int runHostProgram(int argc, char** argv, const std::function<void(TSRPluginFactory&)>& registerPlugins)
{
    const std::string program = argc > 0 ? argv[0] : "tessara-host";
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    auto parsed = HostOptions::parse(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error.c_str(), HostOptions::usage(program).c_str());
        return 2;
    }
    const HostOptions options = *parsed.options;
    if (options.help) {
        std::fputs(HostOptions::usage(program).c_str(), stdout);
        return 0;
    }

    std::unique_ptr<HeadlessDisplay> display;
    if (options.headless) {
        // Nothing on screen needs the accessibility bus.
        setenv("NO_AT_BRIDGE", "1", 0);
        const char* current = std::getenv("DISPLAY");
        if (!current || !*current) {
            std::string error;
            display = HeadlessDisplay::start(error);
            if (!display) {
                std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
                return 1;
            }
        }
    }

    // Without a session bus GLib would start one through the X server ("autolaunch"), and
    // that daemon outlives the program. Running without one is fine: the application is
    // then simply not single-instance.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code busError;
        if (!runtime || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", busError))
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }

    std::error_code error;
    const auto bundleDirectory = std::filesystem::absolute(options.bundleDirectory, error);
    if (error || !std::filesystem::is_directory(bundleDirectory, error)) {
        std::fprintf(stderr, "%s: '%s' is not an application bundle directory\n", program.c_str(),
            options.bundleDirectory.c_str());
        return 1;
    }
    Bundle bundle(bundleDirectory);
    Bundle::setMain(&bundle);
    if (options.bridgeScript) {
        std::ifstream file(*options.bridgeScript, std::ios::binary);
        std::ostringstream text;
        if (!file || !(text << file.rdbuf())) {
            std::fprintf(stderr, "%s: cannot read the bridge script '%s'\n", program.c_str(),
                options.bridgeScript->c_str());
            return 1;
        }
        TSRWebViewEngineBase::setFallbackBridgeScript(text.str());
    }
    const AppPaths paths = AppPaths::forIdentifier(bundle.identifier());
    paths.createAll();
    UserDefaults defaults(paths.config / "UserDefaults.json");
    UserDefaults::setStandard(&defaults);
    // Writes, copies and downloads note their temporary files here while they are in
    // progress; those that an ended run of this application left behind (a kill, a crash)
    // are removed at start, in the background, without searching the user's folders.
    TemporaryFileRecord temporaries(paths.state / "temporary-files");
    TemporaryFileRecord::setShared(&temporaries);

    GLibDispatcher dispatcher;
    Dispatcher::setShared(&dispatcher);
    dispatcher.dispatchBackground([&temporaries] { temporaries.removeStale(); });
    auto opener = gtk::createURLOpener();
    TSRURLOpener::setShared(opener.get());

    PlatformApplicationOptions applicationOptions;
    // The desktop entry that `tessara install` writes carries the same id as its file name,
    // so the desktop's launchers, badges and URL handlers reach this instance.
    applicationOptions.identifier = applicationIdForBundleIdentifier(bundle.identifier());
    applicationOptions.unique = !options.nonUnique;
    applicationOptions.urlsFromArguments = [](const std::vector<std::string>& launchArguments) {
        auto launch = HostOptions::parse(launchArguments);
        return launch.options ? launch.options->openURLs : std::vector<std::string>();
    };
    applicationOptions.websiteDataDirectory = paths.library / "WebKit";
    applicationOptions.websiteCacheDirectory = paths.caches / "WebKit";
    // A page loaded from files reads its own bundle and the application's folders, and no
    // other file of the user.
    applicationOptions.pageReadableFolders
        = { bundleDirectory, paths.library, paths.documents, paths.caches, paths.temporary };
    auto application = gtk::createApplication(applicationOptions);
    PlatformViewFactory::setShared(application.get());
    registerBuiltinPlugins(TSRPluginFactory::shared());
    TSRPluginPackage package { TSRPluginFactory::shared(), application->presenters(), TSRApplicationHooks::shared() };
    registerBundledPlugins(package);
    if (registerPlugins)
        registerPlugins(TSRPluginFactory::shared());

    int status = 0;
    {
        AppDelegate delegate(*application);

        NotificationCenter::Token screenshotObserver;
        bool screenshotPending = options.screenshot.has_value();
        if (options.screenshot) {
            const auto file = std::filesystem::absolute(*options.screenshot, error);
            screenshotObserver = NotificationCenter::defaultCenter().addObserver(TSRPageDidLoadNotification,
                [&delegate, &screenshotObserver, &screenshotPending, &dispatcher, file](const Notification&) {
                    screenshotObserver.reset();
                    dispatcher.dispatchMainAfter(kScreenshotDelay, [&delegate, &screenshotPending, file] {
                        takeScreenshot(delegate, file, [&screenshotPending] { screenshotPending = false; });
                    });
                });
        }
        if (options.quitAfterSeconds) {
            const auto delay = std::chrono::milliseconds(std::llround(*options.quitAfterSeconds * 1000));
            dispatcher.dispatchMainAfter(delay, [&application, &dispatcher, &screenshotPending] {
                quitWhenDone(*application, dispatcher, screenshotPending, std::chrono::milliseconds(0));
            });
        }

        std::vector<std::string> runArguments { program };
        // A service started by D-Bus activation gives GIO no other arguments (GIO refuses
        // them in that mode); the program has read its own already.
        if (options.service)
            runArguments.push_back("--gapplication-service");
        else
            runArguments.insert(runArguments.end(), arguments.begin(), arguments.end());
        status = application->run(delegate, runArguments);
        screenshotObserver.reset();
    }

    PlatformViewFactory::setShared(nullptr);
    TSRURLOpener::setShared(nullptr);
    TSRWebViewEngineBase::setFallbackBridgeScript(std::nullopt);
    application.reset();
    return status;
}

} // namespace tsr
