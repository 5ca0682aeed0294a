#pragma once

#include "base/NotificationCenter.h"
#include "base/Url.h"
#include "core/TSRConfigParser.h"
#include "core/TSRHost.h"
#include "core/TSRPluginRegistry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class PlatformWebView;
class PlatformWindow;
class TSRCommandDelegateImpl;

// Notifications the host posts after its own view events.
inline constexpr const char* TSRViewWillAppearNotification = "TSRViewWillAppearNotification";
inline constexpr const char* TSRViewDidAppearNotification = "TSRViewDidAppearNotification";
inline constexpr const char* TSRViewWillDisappearNotification = "TSRViewWillDisappearNotification";
inline constexpr const char* TSRViewDidDisappearNotification = "TSRViewDidDisappearNotification";
inline constexpr const char* TSRViewWillLayoutSubviewsNotification = "TSRViewWillLayoutSubviewsNotification";
inline constexpr const char* TSRViewDidLayoutSubviewsNotification = "TSRViewDidLayoutSubviewsNotification";
inline constexpr const char* TSRViewWillTransitionToSizeNotification = "TSRViewWillTransitionToSizeNotification";

// The application's one screen: it owns the web view engine, the command queue, the
// command delegate and the plugins, loads the configuration and the start page, turns
// application events into page events and covers the web view with the launch view until
// the first page has loaded. Main thread only.
class TSRViewController : public TSRHost {
public:
    // Interface orientations (the bit of orientation n in the mask is 1 << n).
    enum Orientation : int { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
    static constexpr double kStartPageTimeout = 20.0;
    static constexpr int kMinimumFadeMilliseconds = 250;

    // Creates a controller of the given class and runs the common initialisation, which
    // needs the shared pointer.
    template <typename T = TSRViewController, typename... Args> static std::shared_ptr<T> create(Args&&... args)
    {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        controller->commonInit();
        return controller;
    }

    TSRViewController();
    ~TSRViewController() override;
    TSRViewController(const TSRViewController&) = delete;
    TSRViewController& operator=(const TSRViewController&) = delete;

    // TSRHost.
    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const override { return m_webViewEngine; }
    std::shared_ptr<TSRCommandQueue> commandQueue() const override { return m_commandQueue; }
    std::shared_ptr<TSRCommandDelegate> commandDelegate() const override;
    std::shared_ptr<TSRByteChannel> byteChannel() const override { return m_byteChannel; }
    TSRPluginRegistry& registry() override { return m_registry; }
    // The platform view factory's presenters (none without a factory).
    const TSRPresenters& presenters() const override;
    const TSRPreferences& settings() const override { return m_settings; }
    Bundle& bundle() const override;
    std::string wwwFolderName() const override { return m_wwwFolderName.value_or("www"); }
    std::string startPage() const override { return m_startPage.value_or("index.html"); }
    std::string appScheme() const override { return m_appScheme; }
    void setAppScheme(const std::string& scheme) override { m_appScheme = scheme; }
    void parseSettingsWithParser(TSRXmlParserDelegate& delegate) override;

    // Set before the view loads to change where things come from.
    void setBundle(Bundle* bundle) { m_bundle = bundle; }
    void setConfigFile(std::string file) { m_configFile = std::move(file); }
    void setWwwFolderName(std::string name) { m_wwwFolderName = std::move(name); }
    void setStartPage(std::string page) { m_startPage = std::move(page); }
    // The directory emptied at termination; the application's temporary directory unless set.
    void setTemporaryDirectory(std::filesystem::path directory) { m_temporaryDirectory = std::move(directory); }
    std::filesystem::path temporaryDirectory() const;
    // The window whose content is the web view and the launch view (the root view).
    void setWindow(PlatformWindow* window) { m_window = window; }
    PlatformWindow* window() const { return m_window; }

    bool initialized() const { return m_initialized; }
    TSRCommandDelegateImpl& commandDelegateImpl() const { return *m_commandDelegate; }
    const TSRConfigParser* configParser() const { return m_configParser.get(); }
    PlatformWebView* webView() const;

    // Start-up.
    std::filesystem::path configFilePath() const;
    void loadSettings();
    std::optional<Url> appUrl() const;
    std::optional<Url> errorURL() const;
    // Chooses, creates and registers the engine; returns its web view (or nullptr).
    void* newTessaraViewWithFrame();
    void createGapView();
    // Loads the view (once) and runs the start-up sequence.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }
    virtual void viewDidLoad();

    static std::vector<int> parseInterfaceOrientations(const Value& orientations);
    bool supportsOrientation(int orientation) const;
    unsigned supportedInterfaceOrientations() const;
    bool shouldAutorotate() const { return true; }
    const std::vector<int>& supportedOrientations() const { return m_supportedOrientations; }
    std::optional<std::string> appURLScheme() const;
    const std::optional<Url>& openURL() const { return m_openURL; }
    void setOpenURL(std::optional<Url> url) { m_openURL = std::move(url); }

    // View events, each followed by its notification.
    virtual void viewWillAppear();
    virtual void viewDidAppear();
    virtual void viewWillDisappear();
    virtual void viewDidDisappear();
    virtual void viewWillLayoutSubviews();
    virtual void viewDidLayoutSubviews();
    // The notification carries the new size as {"width": w, "height": h} (pixels).
    virtual void viewWillTransitionToSize(double width, double height);

    // Application events.
    virtual void onAppWillResignActive();
    virtual void onAppDidEnterBackground();
    virtual void onAppWillEnterForeground();
    virtual void onAppDidBecomeActive();
    virtual void onAppWillTerminate();
    virtual void onWebViewPageDidLoad();
    bool checkAndReinitViewUrl();
    static bool isUrlEmpty(const std::optional<Url>& url);

    // Launch view.
    void createLaunchView();
    void showLaunchScreen(bool visible);
    std::chrono::milliseconds launchScreenFadeDuration() const;

    // Returns true when the warning may be passed on (no plugin has a pending operation).
    bool didReceiveMemoryWarning();

    // Disposes the queue and every plugin and releases the engine. Runs once; the
    // destructor runs it when nobody did.
    void tearDown();

protected:
    void commonInit();

private:
    void postViewNotification(const char* name, std::any object = {});
    std::shared_ptr<TSRPlugin> initWebViewEngine(const std::string& className);

    Bundle* m_bundle = nullptr;
    PlatformWindow* m_window = nullptr;
    std::shared_ptr<TSRWebViewEngineProtocol> m_webViewEngine;
    std::shared_ptr<TSRCommandQueue> m_commandQueue;
    std::shared_ptr<TSRCommandDelegateImpl> m_commandDelegate;
    std::shared_ptr<TSRByteChannel> m_byteChannel;
    TSRPluginRegistry m_registry;
    TSRPreferences m_settings;
    std::unique_ptr<TSRConfigParser> m_configParser;
    std::optional<std::string> m_configFile;
    std::optional<std::string> m_wwwFolderName;
    std::optional<std::string> m_startPage;
    std::string m_appScheme;
    std::optional<std::filesystem::path> m_temporaryDirectory;
    std::vector<int> m_supportedOrientations;
    std::vector<NotificationCenter::Token> m_observers;
    std::optional<Url> m_openURL;
    bool m_initialized = false;
    bool m_viewLoaded = false;
    bool m_launchViewCreated = false;
    bool m_tornDown = false;
};

} // namespace tsr
