#include "host/TSRAppDelegate.h"

#include "base/Bundle.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "core/TSRApplicationHooks.h"
#include "core/TSRPlugin.h"
#include "host/TSRViewController.h"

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
    m_viewController.reset();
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
    if (!m_viewController)
        m_viewController = TSRViewController::create<TSRViewController>();
    m_viewController->setWindow(m_window.get());
    m_viewController->loadViewIfNeeded();
    m_viewController->viewWillAppear();
    m_window->show();
    m_viewController->viewDidAppear();
    return true;
}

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

void TSRAppDelegate::applicationWillTerminate() { m_lifecycle.terminate(); }

void TSRAppDelegate::windowFocusChanged(bool focused) { m_lifecycle.windowFocusChanged(focused); }

void TSRAppDelegate::windowHiddenChanged(bool hidden) { m_lifecycle.windowHiddenChanged(hidden); }

} // namespace tsr
