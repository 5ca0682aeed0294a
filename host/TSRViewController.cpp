/*
 * Runs the application's one page: it reads the configuration, picks and creates the web view
 * engine, loads the start page and passes application events on to the page as scripts. commonInit
 * comes first, since it creates the command queue and delegate that later steps use and subscribes
 * to the notifications. loadViewIfNeeded then leads to viewDidLoad, which fills the settings that
 * the engine choice and appUrl read. The web view stays hidden until the page-loaded notification
 * arrives. tearDown undoes all this once, either when called or from the destructor.
 */
#include "host/TSRViewController.h"

#include "base/Assertions.h"
#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "core/TSRByteChannel.h"
#include "core/TSRCommandDelegateImpl.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRXmlParser.h"
#include "host/TSRPlatformWebViewProvider.h"
#include "platform/PlatformViewFactory.h"
#include "platform/PlatformWebView.h"
#include "platform/PlatformWindow.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tsr {

namespace {

// The window background when the bundle names no colour: the desktop's plain white.
constexpr std::uint32_t kSystemBackgroundColor = 0xFFFFFFFF;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

} // namespace

TSRViewController::TSRViewController()
    : m_registry(*this)
{
}

// An earlier explicit tearDown is fine, as the second call returns at once.
TSRViewController::~TSRViewController() { tearDown(); }

// Has to run after a shared_ptr owns the controller: in the constructor weak_from_this() would be
// empty, and the queue, the delegate and the handlers would never reach their host. Repeated calls
// do nothing, so the handlers are not subscribed twice.
void TSRViewController::commonInit()
{
    if (m_initialized)
        return;
    m_commandQueue = std::make_shared<TSRCommandQueue>(weak_from_this());
    m_byteChannel = std::make_shared<TSRByteChannel>();
    m_commandDelegate = std::make_shared<TSRCommandDelegateImpl>(weak_from_this(), m_commandQueue, m_byteChannel);

    // Handlers hold the controller weakly: a notification may arrive while it is being
    // destroyed by its last owner.
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<TSRHost> weakSelf = weak_from_this();
    // The cast down from TSRHost holds because the weak pointer was taken from this very
    // controller. The observer tokens are kept in m_observers, which tearDown clears.
    auto subscribe = [&](const char* name, void (TSRViewController::*handler)()) {
        m_observers.push_back(center.addObserver(name, [weakSelf, handler](const Notification&) {
            if (auto self = std::static_pointer_cast<TSRViewController>(weakSelf.lock()))
                ((*self).*handler)();
        }));
    };
    subscribe(notifications::WillTerminate, &TSRViewController::onAppWillTerminate);
    subscribe(notifications::WillResignActive, &TSRViewController::onAppWillResignActive);
    subscribe(notifications::DidBecomeActive, &TSRViewController::onAppDidBecomeActive);
    subscribe(notifications::WillEnterForeground, &TSRViewController::onAppWillEnterForeground);
    subscribe(notifications::DidEnterBackground, &TSRViewController::onAppDidEnterBackground);
    subscribe(TSRPageDidLoadNotification, &TSRViewController::onWebViewPageDidLoad);

    const Value& info = bundle().infoDictionary();
    auto orientations = info.find("UISupportedInterfaceOrientations");
    m_supportedOrientations = parseInterfaceOrientations(orientations != info.end() ? *orientations : Value());
    m_initialized = true;
}

std::shared_ptr<TSRCommandDelegate> TSRViewController::commandDelegate() const { return m_commandDelegate; }

Bundle& TSRViewController::bundle() const { return m_bundle ? *m_bundle : Bundle::main(); }

// A directory set on the controller wins over the one derived from the bundle identifier.
// onAppWillTerminate deletes everything inside the result.
std::filesystem::path TSRViewController::temporaryDirectory() const
{
    if (m_temporaryDirectory)
        return *m_temporaryDirectory;
    return AppPaths::forIdentifier(bundle().identifier()).temporary;
}

// Null before an engine exists and also for an engine that does not implement the provider
// interface, so callers test the result.
PlatformWebView* TSRViewController::webView() const
{
    auto* provider = dynamic_cast<TSRPlatformWebViewProvider*>(m_webViewEngine.get());
    return provider ? provider->platformWebView() : nullptr;
}

// An absolute name is used as it stands, any other is looked up in the bundle. A missing file
// throws, so the parser is never started on a path that was not there.
std::filesystem::path TSRViewController::configFilePath() const
{
    std::string name = m_configFile.value_or("config.xml");
    std::filesystem::path path(name);
    if (!path.is_absolute()) {
        auto resource = bundle().pathForResource(name);
        if (!resource)
            throw TSRInternalInconsistency(fmt::format("ERROR: {} not found in the main bundle!", name));
        path = *resource;
    }
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw TSRInternalInconsistency(fmt::format(
            "ERROR: {} does not exist. Please run tessara-ios/bin/tessara_plist_to_config_xml path/to/project.",
            path.string()));
    }
    return path;
}

void TSRViewController::parseSettingsWithParser(TSRXmlParserDelegate& delegate)
{
    const auto path = configFilePath();
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An empty file ends up here too, because streaming no characters into text sets its fail bit.
    if (!file || !(text << file.rdbuf())) {
        // Nothing readable: the delegate sees no events and its results stay empty.
        logLine("Failed to initialize XML parser.");
        return;
    }
    parseXml(text.str(), delegate);
}

// Replaces the parser and the settings with those of the configuration file, and throws with the
// line and column if the XML is malformed. Must run before anything that reads m_settings, such as
// the choice of engine.
void TSRViewController::loadSettings()
{
    TSR_ASSERT_MAIN_THREAD();
    m_configParser = std::make_unique<TSRConfigParser>();
    parseSettingsWithParser(*m_configParser);
    if (auto error = m_configParser->parseError()) {
        throw TSRInternalInconsistency(
            fmt::format("config.xml parse error line {} col {}", error->first, error->second));
    }
    m_registry.pluginsMap() = m_configParser->pluginsDict();
    m_registry.startupPluginNames() = m_configParser->startupPluginNames();
    m_settings = m_configParser->settings();
    if (!m_wwwFolderName)
        m_wwwFolderName = "www";
    // A start page set beforehand wins over the configured one, and "index.html" is the last
    // resort. With "app.html" already set, a configured "main.html" is ignored.
    if (m_configParser->startPage() && !m_startPage)
        m_startPage = *m_configParser->startPage();
    if (!m_startPage)
        m_startPage = "index.html";
    m_registry.clear();
}

// Tries the most explicit form first: a page that is a full URL, then a folder that is one, then a
// folder naming another bundle, and last a page in the application's own resources. Gives nothing
// when the page cannot be parsed or found, which viewDidLoad answers with an error page. The last
// form needs the command delegate from commonInit.
std::optional<Url> TSRViewController::appUrl() const
{
    const std::string page = startPage();
    const std::string folder = wwwFolderName();
    if (contains(page, "://"))
        return Url::parse(page);
    if (contains(folder, "://"))
        return Url::parse(folder + "/" + page);
    if (contains(folder, ".bundle") || contains(folder, ".framework")) {
        Bundle other(folder);
        auto path = other.pathForResource(page);
        return path ? std::optional<Url>(Url::fileUrl(path->string())) : std::nullopt;
    }

    // Parsing separates the file from what follows it: for "index.html?mode=a#top" only
    // "index.html" is looked up on disk, and "?mode=a#top" is put back on the file URL below.
    auto relative = Url::parse(page);
    if (!relative)
        return std::nullopt;
    auto path = m_commandDelegate->pathForResource(relative->path());
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error))
        return std::nullopt;
    Url url = Url::fileUrl(path->string());
    // Keep the start page's query and fragment.
    if (auto mark = page.find_first_of("?#"); mark != std::string::npos) {
        if (auto withQuery = url.resolve(page.substr(mark)))
            return withQuery;
    }
    return url;
}

// Nothing when the setting is absent, cannot be parsed or names a file that does not exist. For a
// local page only the path is used; viewDidLoad adds its own query to the result.
std::optional<Url> TSRViewController::errorURL() const
{
    auto setting = m_settings.stringForKey("ErrorUrl");
    if (!setting)
        return std::nullopt;
    if (contains(*setting, "://"))
        return Url::parse(*setting);
    auto relative = Url::parse(*setting);
    if (!relative)
        return std::nullopt;
    auto path = m_commandDelegate->pathForResource(relative->path());
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error))
        return std::nullopt;
    return Url::fileUrl(path->string());
}

const TSRPresenters& TSRViewController::presenters() const
{
    // Static because the method returns a reference, which must stay valid when there is no
    // factory.
    static const TSRPresenters none;
    auto* factory = PlatformViewFactory::shared();
    return factory ? factory->presenters() : none;
}

std::shared_ptr<TSRPlugin> TSRViewController::initWebViewEngine(const std::string& className)
{
    // Engines are created without an engine of their own; they build their web view when
    // registered.
    return TSRPluginFactory::shared().create(className, {});
}

// Creates the configured engine, or the default one if the configured class is unknown, is not an
// engine or declines the start page. Throws if the default is no engine either. Needs loadSettings
// to have run, as both engine names and the start page come from there.
void* TSRViewController::newTessaraViewWithFrame()
{
    const std::string defaultEngine = m_settings.stringForKey("TessaraDefaultWebViewEngine").value_or("TSRWebViewEngine");
    const std::string engineName = m_settings.stringForKey("TessaraWebViewEngine").value_or(defaultEngine);

    std::shared_ptr<TSRPlugin> plugin;
    std::shared_ptr<TSRWebViewEngineProtocol> engine;
    if (TSRPluginFactory::shared().hasClass(engineName)) {
        plugin = initWebViewEngine(engineName);
        engine = std::dynamic_pointer_cast<TSRWebViewEngineProtocol>(plugin);
        // Without a start page URL the engine is asked about an empty request.
        TSRURLRequest request;
        if (auto url = appUrl())
            request = TSRURLRequest::withURL(*url);
        if (!engine || !engine->canLoadRequest(request)) {
            plugin.reset();
            engine.reset();
        }
    }
    if (!engine) {
        plugin = initWebViewEngine(defaultEngine);
        engine = std::dynamic_pointer_cast<TSRWebViewEngineProtocol>(plugin);
        if (!engine)
            throw TSRInternalInconsistency("we expected the default web view engine to conform to the TSRWebViewEngineProtocol");
    }
    // The engine must be reachable while it initialises, so plugins it creates find it.
    m_webViewEngine = engine;
    // The name used is the configured one even after a fallback: if "FooEngine" is set but
    // unknown, the default engine is registered as "FooEngine".
    if (plugin)
        m_registry.registerPlugin(plugin, engineName);
    return engine->engineWebView();
}

void TSRViewController::createGapView()
{
    newTessaraViewWithFrame();
    if (auto* view = webView()) {
        // Hidden until onWebViewPageDidLoad shows it.
        view->setHidden(true);
        if (m_window)
            m_window->setContentView(view);
    }
}

void TSRViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    // Set before the call, so that a nested request for the view during loading returns at once
    // and does not load everything again.
    m_viewLoaded = true;
    viewDidLoad();
}

// The order matters: the settings decide which engine is created, and the engine is registered
// before the startup plugins are created, so they can find it. The first page is requested only
// after those plugins exist.
void TSRViewController::viewDidLoad()
{
    TSR_ASSERT_MAIN_THREAD();
    m_viewLoaded = true;
    loadSettings();
    if (!m_launchViewCreated)
        createLaunchView();
    if (!webView())
        createGapView();
    m_registry.createStartupPlugins();

    if (auto url = appUrl()) {
        m_webViewEngine->loadRequest(TSRURLRequest { *url, *url, 0, kStartPageTimeout });
    } else {
        const std::string text = fmt::format("ERROR: Start Page at '{}/{}' was not found.", wwwFolderName(), startPage());
        logLine(text);
        // The message travels to the configured error page as its "error" query value, escaped so
        // that blanks and quotes survive. Without a usable error page, the same text is shown as a
        // small inline document.
        std::optional<Url> errorPage;
        if (auto error = errorURL())
            errorPage = error->resolve("?error=" + percentEscape(text, UrlCharacterSet::Path));
        if (errorPage) {
            logLine(errorPage->absoluteString());
            m_webViewEngine->loadRequest(TSRURLRequest::withURL(*errorPage));
        } else {
            m_webViewEngine->loadHTMLString(fmt::format("<html><body> {} </body></html>", text), std::nullopt);
        }
    }

    // Each colour falls back to the one before it: a bundle with only "BackgroundColor" uses it
    // for the launch view as well, and one with neither gets white for both.
    const std::uint32_t background = bundle().namedColor("BackgroundColor").value_or(kSystemBackgroundColor);
    const std::uint32_t launch = bundle().namedColor("SplashScreenBackgroundColor").value_or(background);
    if (auto* view = webView())
        view->setBackgroundColor(background);
    if (m_window) {
        m_window->setBackgroundColor(background);
        m_window->setLaunchViewColor(launch);
    }
}

// Keeps the order of the list and skips entries that are not strings or not known names. The
// result is never empty: a missing key, a value that is no array or a list of unknown names all
// give Portrait alone.
std::vector<int> TSRViewController::parseInterfaceOrientations(const Value& orientations)
{
    std::vector<int> result;
    if (orientations.is_array()) {
        for (const auto& entry : orientations) {
            if (!entry.is_string())
                continue;
            const auto& name = entry.get_ref<const std::string&>();
            if (name == "UIInterfaceOrientationPortrait")
                result.push_back(Portrait);
            else if (name == "UIInterfaceOrientationPortraitUpsideDown")
                result.push_back(PortraitUpsideDown);
            else if (name == "UIInterfaceOrientationLandscapeLeft")
                result.push_back(LandscapeLeft);
            else if (name == "UIInterfaceOrientationLandscapeRight")
                result.push_back(LandscapeRight);
        }
    }
    if (result.empty())
        result.push_back(Portrait);
    return result;
}

bool TSRViewController::supportsOrientation(int orientation) const
{
    return std::find(m_supportedOrientations.begin(), m_supportedOrientations.end(), orientation)
        != m_supportedOrientations.end();
}

// Sets the bit whose position is the orientation's own value, so Portrait alone gives 1u <<
// Portrait. The loop relies on Portrait being the lowest and LandscapeLeft the highest value; an
// orientation outside those bounds would be missing from the mask.
unsigned TSRViewController::supportedInterfaceOrientations() const
{
    unsigned mask = 0;
    for (int orientation = Portrait; orientation <= LandscapeLeft; ++orientation) {
        if (supportsOrientation(orientation))
            mask |= 1u << orientation;
    }
    return mask;
}

// Only the first scheme of the first URL type counts. The type of each level is checked before it
// is indexed, so an unexpected structure gives nothing instead of an exception.
std::optional<std::string> TSRViewController::appURLScheme() const
{
    const Value& info = bundle().infoDictionary();
    auto types = info.find("CFBundleURLTypes");
    if (types == info.end() || !types->is_array() || types->empty() || !(*types)[0].is_object())
        return std::nullopt;
    auto schemes = (*types)[0].find("CFBundleURLSchemes");
    if (schemes == (*types)[0].end() || !schemes->is_array() || schemes->empty() || !(*schemes)[0].is_string())
        return std::nullopt;
    return (*schemes)[0].get<std::string>();
}

void TSRViewController::postViewNotification(const char* name, std::any object)
{
    NotificationCenter::defaultCenter().post(name, std::move(object));
}

void TSRViewController::viewWillAppear() { postViewNotification(TSRViewWillAppearNotification); }
void TSRViewController::viewDidAppear() { postViewNotification(TSRViewDidAppearNotification); }
void TSRViewController::viewWillDisappear() { postViewNotification(TSRViewWillDisappearNotification); }
void TSRViewController::viewDidDisappear() { postViewNotification(TSRViewDidDisappearNotification); }
void TSRViewController::viewWillLayoutSubviews() { postViewNotification(TSRViewWillLayoutSubviewsNotification); }
void TSRViewController::viewDidLayoutSubviews() { postViewNotification(TSRViewDidLayoutSubviewsNotification); }

void TSRViewController::viewWillTransitionToSize(double width, double height)
{
    // The size travels as a Value inside the std::any, so an observer has to take it out as that
    // type.
    postViewNotification(TSRViewWillTransitionToSizeNotification, Value { { "width", width }, { "height", height } });
}

bool TSRViewController::isUrlEmpty(const std::optional<Url>& url)
{
    return !url || url->absoluteString().empty() || url->absoluteString() == "about:blank";
}

// Loads the start page again when the engine shows nothing or "about:blank", and tells whether it
// did so. A page that is already showing is left alone, as is a blank view when no start page can
// be found.
bool TSRViewController::checkAndReinitViewUrl()
{
    if (!m_webViewEngine)
        return false;
    auto start = appUrl();
    if (isUrlEmpty(m_webViewEngine->URL()) && start) {
        m_webViewEngine->loadRequest(TSRURLRequest { *start, *start, 0, kStartPageTimeout });
        return true;
    }
    return false;
}

void TSRViewController::onAppWillResignActive()
{
    TSR_ASSERT_MAIN_THREAD();
    // Comes before the script in each of these four handlers, so an empty view has its load
    // requested before the event is sent.
    checkAndReinitViewUrl();
    m_commandDelegate->evalJs("tessara.fireDocumentEvent('resign');", false);
}

void TSRViewController::onAppDidEnterBackground()
{
    checkAndReinitViewUrl();
    m_commandDelegate->evalJs("tessara.fireDocumentEvent('pause', null, true);", false);
}

void TSRViewController::onAppWillEnterForeground()
{
    checkAndReinitViewUrl();
    m_commandDelegate->evalJs("tessara.fireDocumentEvent('resume');");
}

void TSRViewController::onAppDidBecomeActive()
{
    checkAndReinitViewUrl();
    m_commandDelegate->evalJs("tessara.fireDocumentEvent('active');");
}

// Empties the temporary directory but keeps the directory itself. An entry that cannot be deleted
// is logged and the rest are still tried.
void TSRViewController::onAppWillTerminate()
{
    TSR_ASSERT_MAIN_THREAD();
    const auto directory = temporaryDirectory();
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        return;
    // Collect first: removing while iterating would invalidate the walk.
    std::vector<std::filesystem::path> entries;
    // An error ends the walk without throwing; the entries gathered up to then are still deleted.
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    // Deepest entries first, so directories are empty when their turn comes.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.native() > b.native(); });
    for (const auto& entry : entries) {
        std::error_code removeError;
        // Looks at the entry itself and not at a link's target, so a link that points nowhere is
        // still removed. Entries that have vanished since the walk are skipped.
        if (!std::filesystem::exists(std::filesystem::symlink_status(entry, removeError)))
            continue;
        std::filesystem::remove_all(entry, removeError);
        if (removeError)
            logf("Failed to delete: {} (error: {})", entry.string(), removeError.message());
    }
}

// Shows the web view whatever the settings say. The launch view goes too unless
// "AutoHideSplashScreen" is off, in which case it stays until showLaunchScreen is called.
void TSRViewController::onWebViewPageDidLoad()
{
    if (auto* view = webView())
        view->setHidden(false);
    if (!m_settings.tessaraBoolSettingForKey("AutoHideSplashScreen", true))
        return;
    const double delay = m_settings.tessaraFloatSettingForKey("SplashScreenDelay", 0);
    // The delay is in milliseconds and loses its fraction: 1500.7 waits 1500. The weak pointer
    // lets the controller go away during the wait.
    if (delay != 0) {
        std::weak_ptr<TSRHost> weakSelf = weak_from_this();
        Dispatcher::shared().dispatchMainAfter(std::chrono::milliseconds(static_cast<long long>(delay)), [weakSelf] {
            if (auto self = std::static_pointer_cast<TSRViewController>(weakSelf.lock()))
                self->showLaunchScreen(false);
        });
    } else {
        showLaunchScreen(false);
    }
}

void TSRViewController::createLaunchView()
{
    m_launchViewCreated = true;
    if (m_window)
        m_window->setLaunchViewOpacity(0.0);
}

// The minimum is both the default and the floor, so a configured 0 still fades for
// kMinimumFadeMilliseconds.
std::chrono::milliseconds TSRViewController::launchScreenFadeDuration() const
{
    const double configured = m_settings.tessaraFloatSettingForKey("FadeSplashScreenDuration", kMinimumFadeMilliseconds);
    return std::chrono::milliseconds(static_cast<long long>(std::max<double>(configured, kMinimumFadeMilliseconds)));
}

void TSRViewController::showLaunchScreen(bool visible)
{
    if (!m_window)
        return;
    m_window->animateLaunchViewOpacity(visible ? 1.0 : 0.0, launchScreenFadeDuration(), nullptr);
    // The web view takes the keyboard focus as soon as the fade starts, not when it ends.
    if (!visible) {
        if (auto* view = webView())
            view->focus();
    }
}

// True when no plugin has work pending. The loop does not stop at the first busy plugin, so every
// one of them is logged.
bool TSRViewController::didReceiveMemoryWarning()
{
    bool anyPending = false;
    for (const auto& [className, plugin] : m_registry.pluginObjects()) {
        if (plugin->hasPendingOperation()) {
            logf("Plugin '{}' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.", className);
            anyPending = true;
        }
    }
    return !anyPending;
}

// Does nothing before commonInit has completed or on a second call. Observers go first so that no
// notification reaches a half-dismantled controller, and the command queue is disposed before the
// plugins it serves.
void TSRViewController::tearDown()
{
    if (m_tornDown || !m_initialized)
        return;
    m_tornDown = true;
    m_observers.clear();
    if (m_commandQueue)
        m_commandQueue->dispose();
    m_registry.disposeAll();
    // m_webViewEngine still holds the engine here and past the registry's clear, so it can be
    // given a blank page after the plugins have been disposed.
    if (m_webViewEngine)
        m_webViewEngine->loadHTMLString("about:blank", std::nullopt);
    m_registry.clear();
    // The window lets go of the view before the engine that supplied it is released.
    if (m_window)
        m_window->setContentView(nullptr);
    m_webViewEngine.reset();
}

} // namespace tsr
