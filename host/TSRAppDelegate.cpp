/*
 * Drives the application from launch to end by passing platform events to the view controller, the
 * lifecycle object and the notification center. Launching runs the hooks, then builds the window
 * and takes the controller through loading and appearing. Hiding, closing and ending all send the
 * page to the background through m_lifecycle and then make the view disappear, with m_viewShown
 * keeping each change to one announcement. Termination has three steps: begin it, ask
 * applicationHasSettled() until the page's work is done, then terminate.
 */
#include "host/TSRAppDelegate.h"

#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "core/TSRApplicationHooks.h"
#include "core/TSRPlugin.h"
#include "host/TSRPageSettler.h"
#include "host/TSRViewController.h"
#include "host/TSRWebViewEngineBase.h"

namespace tsr {

TSRAppDelegate::TSRAppDelegate(PlatformViewFactory& views)
    : m_views(views)
    , m_hooks(&TSRApplicationHooks::shared())
{
}

TSRAppDelegate::~TSRAppDelegate()
{
    // The controller lets go of the web view before the window that shows it goes away.
    if (m_viewController)
        m_viewController->tearDown();
    // The controller is shared and may outlive this reset, which is why tearDown() is called
    // explicitly rather than left to its destructor.
    m_viewController.reset();
    // With no delegate set, the window cannot call back into this half-destroyed object while it
    // is being destroyed.
    if (m_window)
        m_window->setDelegate(nullptr);
    m_window.reset();
}

std::string TSRAppDelegate::versionText() { return fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionPatch); }

bool TSRAppDelegate::willFinishLaunching()
{
    logf("Quarry Tessara iOS platform version {} is starting.", versionText());
    return true;
}

bool TSRAppDelegate::didFinishLaunching()
{
    m_window = m_views.createWindow();
    m_window->setDelegate(this);
    m_window->setTitle(Bundle::main().displayName());
    m_window->setDefaultSize(kDefaultWidth, kDefaultHeight);
    // A controller given earlier through setViewController() is kept.
    if (!m_viewController)
        m_viewController = TSRViewController::create<TSRViewController>();
    // The window is set before the view loads because viewDidLoad() may use it, as
    // MainViewController does for the launch view.
    m_viewController->setWindow(m_window.get());
    m_viewController->loadViewIfNeeded();
    m_viewController->viewWillAppear();
    m_window->show();
    m_viewController->viewDidAppear();
    m_viewShown = true;
    return true;
}

// Closing a window leads here twice, from windowShouldClose() and windowDidClose(). The flag drops
// before the controller is told, so a second call, or one made from inside the callbacks, does
// nothing.
void TSRAppDelegate::viewDisappears()
{
    if (!m_viewShown)
        return;
    m_viewShown = false;
    if (m_viewController) {
        m_viewController->viewWillDisappear();
        m_viewController->viewDidDisappear();
    }
}

void TSRAppDelegate::viewAppears()
{
    if (m_viewShown || !m_window)
        return;
    m_viewShown = true;
    if (m_viewController) {
        m_viewController->viewWillAppear();
        m_viewController->viewDidAppear();
    }
}

// Posts the URL in two shapes: the first notification carries a Url, the type TSRHandleOpenURL
// casts back to, and the second a dictionary with the URL's text and up to two details. Other keys
// in options are left out.
bool TSRAppDelegate::openURL(const std::optional<Url>& url, const Value& options)
{
    if (!url)
        return false;
    Value info = Value::object();
    info["url"] = url->absoluteString();
    if (options.is_object()) {
        for (const char* key : { "sourceApplication", "annotation" }) {
            if (auto found = options.find(key); found != options.end())
                info[key] = *found;
        }
    }
    auto& center = NotificationCenter::defaultCenter();
    center.post(TSRPluginHandleOpenURLNotification, *url);
    center.post(TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, info);
    return true;
}

// The hooks run before didFinishLaunching() makes the window, so they cannot count on window()
// during launch. Options that are not an object become an empty one.
bool TSRAppDelegate::finishLaunching(const Value& launchOptions)
{
    m_launchOptions = launchOptions.is_object() ? launchOptions : Value::object();
    if (m_hooks)
        m_hooks->runLaunchHooks(m_launchOptions);
    return didFinishLaunching();
}

void TSRAppDelegate::applicationDidFinishLaunching() { applicationDidFinishLaunchingWithOptions(Value::object()); }

void TSRAppDelegate::applicationDidFinishLaunchingWithOptions(const Value& launchOptions)
{
    willFinishLaunching();
    finishLaunching(launchOptions);
}

std::vector<std::string> TSRAppDelegate::applicationActionNames() const
{
    return m_hooks ? m_hooks->actionNames() : std::vector<std::string>();
}

void TSRAppDelegate::applicationDidActivateAction(const std::string& name, const std::string& target)
{
    if (!m_hooks || !m_hooks->activateAction(name, target)) {
        logf("ERROR: no handler for the application action '{}'", name);
        return;
    }
    // What the user clicked belongs to this application: bring its window forward.
    if (m_window)
        m_window->show();
}

void TSRAppDelegate::applicationOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication)
{
    Value options = Value::object();
    if (sourceApplication)
        options["sourceApplication"] = *sourceApplication;
    auto parsed = Url::parse(url);
    // A text without a scheme, such as "page.html", gets no further than the log.
    if (!parsed || parsed->scheme().empty()) {
        logf("ERROR: cannot open '{}': not an absolute URL", url);
        return;
    }
    openURL(parsed, options);
}

void TSRAppDelegate::applicationDidReceiveRemoteLaunch(const std::vector<std::string>&)
{
    if (m_window)
        m_window->show();
}

void TSRAppDelegate::applicationDidReceiveMemoryWarning()
{
    NotificationCenter::defaultCenter().post(notifications::DidReceiveMemoryWarning);
    if (m_viewController)
        m_viewController->didReceiveMemoryWarning();
}

void TSRAppDelegate::applicationWillBeginTermination()
{
    // Null when there is no controller or its engine is of another type; the settler then watches
    // only the dispatcher's pending work.
    auto engine = m_viewController ? std::dynamic_pointer_cast<TSRWebViewEngineBase>(m_viewController->webViewEngine())
                                   : nullptr;
    if (engine)
        engine->applicationEnds();
    // As on the phone, an application is in the background before it is ended, and its
    // page hears so in time to save.
    m_lifecycle.windowHiddenChanged(true);
    viewDisappears();
    TSRPageSettler::Watch watch;
    watch.pendingWork = [] { return Dispatcher::shared().pendingWork(); };
    if (engine) {
        // The callbacks hold the engine weakly, so the settler does not keep it alive. Once the
        // engine is gone, activity reads 0 and a round trip reports done at once, so the wait
        // cannot hang on a page that no longer exists.
        std::weak_ptr<TSRWebViewEngineBase> weakEngine = engine;
        watch.activity = [weakEngine]() -> std::uint64_t {
            auto current = weakEngine.lock();
            return current ? current->pageActivity() : 0;
        };
        watch.roundTrip = [weakEngine](std::function<void()> done) {
            if (auto current = weakEngine.lock())
                current->pageRoundTrip(std::move(done));
            else
                done();
        };
    }
    m_settler = std::make_unique<TSRPageSettler>(std::move(watch));
}

bool TSRAppDelegate::applicationHasSettled() { return !m_settler || m_settler->settled(); }

void TSRAppDelegate::applicationWillTerminate()
{
    m_settler.reset();
    m_lifecycle.terminate();
}

void TSRAppDelegate::windowFocusChanged(bool focused) { m_lifecycle.windowFocusChanged(focused); }

void TSRAppDelegate::windowHiddenChanged(bool hidden)
{
    // The two orders mirror each other: the lifecycle hears of hiding before the view disappears,
    // and of showing after the view has appeared.
    if (hidden) {
        m_lifecycle.windowHiddenChanged(true);
        viewDisappears();
    } else {
        viewAppears();
        m_lifecycle.windowHiddenChanged(false);
    }
}

bool TSRAppDelegate::windowShouldClose()
{
    // The window, its web view and the page are still whole: the page hears "resign" and
    // "pause" now, and has until the application ends to act on them.
    m_lifecycle.windowHiddenChanged(true);
    viewDisappears();
    return true;
}

void TSRAppDelegate::windowDidClose() { viewDisappears(); }

void TSRAppDelegate::windowContentSizeChanged(int width, int height)
{
    const auto size = std::make_pair(width, height);
    // The first size is only recorded, since there is nothing to change from. After 1024x768, the
    // same size again just lays the view out, while 800x600 announces a transition first. The size
    // is stored even without a controller, so later comparisons stay right.
    const bool transition = m_contentSize && *m_contentSize != size;
    m_contentSize = size;
    if (!m_viewController)
        return;
    if (transition)
        m_viewController->viewWillTransitionToSize(width, height);
    m_viewController->viewWillLayoutSubviews();
    m_viewController->viewDidLayoutSubviews();
}

} // namespace tsr
