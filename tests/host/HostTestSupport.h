/*
 * Runs the real view controller and web view engine against fake platform views, over a bundle
 * written to disk for each test. A test derives from the fixture, writes config.xml, calls start()
 * to build the controller and load its view, then inspects the fake web view, the captured log or
 * the evaluated scripts. Teardown stops the controller before the bundle, window and folders it
 * was given go away. A separate plugin stub gives a fixed navigation answer and records what it
 * was asked.
 */
#pragma once

#include "base/Bundle.h"
#include "base/LogCapture.h"
#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginRegistry.h"
#include "host/BuiltinPlugins.h"
#include "host/MainViewController.h"
#include "host/TSRWebViewEngine.h"
#include "platform/testing/FakeViewFactory.h"
#include "platform/testing/ManualDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace tsr::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDirectory {
public:
    TempDirectory()
    {
        std::random_device random;
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        m_path = std::filesystem::temp_directory_path() / ("tsr-host-test-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDirectory()
    {
        // The error_code overload does not throw on a failed removal; an exception leaving a
        // destructor would end the whole test program.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& path() const { return m_path; }

    void write(const std::string& relative, const std::string& content) const
    {
        const auto file = m_path / relative;
        // Lets a nested path such as "www/index.html" be written into an empty directory, since
        // ofstream does not create folders.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::filesystem::path m_path;
};

// config.xml with a start page and preferences, plus any extra elements.
inline std::string configXml(const std::map<std::string, std::string>& preferences, const std::string& startPage = "index.html",
    const std::string& extra = {})
{
    std::string xml = "<?xml version='1.0' encoding='utf-8'?>\n<widget id='org.example.test'>\n";
    // An empty start page leaves the content element out altogether, which differs from naming an
    // empty one.
    if (!startPage.empty())
        xml += "  <content src='" + startPage + "'/>\n";
    // Names and values go in unescaped between single quotes, so they must not contain an
    // apostrophe, "&" or "<". The map yields them sorted by name, not in the order the test listed
    // them.
    for (const auto& [name, value] : preferences)
        xml += "  <preference name='" + name + "' value='" + value + "'/>\n";
    xml += extra;
    xml += "</widget>\n";
    return xml;
}

inline const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.test</string>
<key>CFBundleDisplayName</key><string>Test App</string>
<key>CFBundleExecutable</key><string>TestApp</string>
</dict></plist>
)";

// A host view controller on fake views, over a bundle written into a temporary directory.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerBuiltinPlugins(TSRPluginFactory::shared());
        // No config.xml is written here; a test that needs one calls writeConfig().
        bundleDir.write("Info.plist", kInfoPlist);
        bundleDir.write("www/index.html", "<html><body>start</body></html>");
    }

    void TearDown() override
    {
        // A test that never called start() has no controller.
        if (controller)
            controller->tearDown();
        controller.reset();
    }

    void writeConfig(const std::map<std::string, std::string>& preferences, const std::string& startPage = "index.html",
        const std::string& extra = {})
    {
        bundleDir.write("config.xml", configXml(preferences, startPage, extra));
    }

    // Creates the controller and loads its view; before runs first (a subclass's settings).
    void start(const std::function<void(TSRViewController&)>& before = {})
    {
        bundle = std::make_unique<Bundle>(bundleDir.path());
        controller = TSRViewController::create<MainViewController>();
        controller->setBundle(bundle.get());
        controller->setWindow(&window);
        // Inside the bundle's directory, so it is removed together with it.
        controller->setTemporaryDirectory(bundleDir.path() / "tmp");
        // The bundle, window and temporary directory are already set here, so the callback may
        // replace them, but the view is not loaded yet.
        if (before)
            before(*controller);
        controller->loadViewIfNeeded();
    }

    FakePlatformWebView& webView() { return *views.lastWebView(); }
    // The cast gives null for any other engine class, so this is only for tests that run the web
    // view engine. The reference does not keep the engine alive.
    TSRWebViewEngine& engine() { return *std::dynamic_pointer_cast<TSRWebViewEngine>(controller->webViewEngine()); }
    // Links are resolved in the bundle's path, in case the temporary folder is reached through
    // one; "www" is appended afterwards as it is. Throws if the directory is gone.
    std::filesystem::path www() const { return std::filesystem::canonical(bundleDir.path()) / "www"; }

    // Scripts evaluated so far that contain the text.
    std::vector<std::string> scriptsWith(const std::string& text)
    {
        std::vector<std::string> found;
        for (const auto& script : webView().scripts()) {
            if (script.find(text) != std::string::npos)
                found.push_back(script);
        }
        return found;
    }

    ManualDispatcher dispatcher;
    FakeViewFactory views;
    FakePlatformWindow window;
    TempDirectory bundleDir;
    LogCapture log;
    // Members are destroyed in reverse order, so the controller, which was handed plain pointers
    // to the bundle and window, must stay declared after both.
    std::unique_ptr<Bundle> bundle;
    std::shared_ptr<TSRViewController> controller;
};

// A plugin answering the navigation policy hook with a fixed answer, recording the calls.
class PolicyPlugin : public TSRPlugin, public TSRNavigationPolicyHook {
public:
    PolicyPlugin(std::string name, bool answer, std::vector<std::string>& calls)
        : TSRPlugin({})
        , m_name(std::move(name))
        , m_answer(answer)
        , m_calls(calls)
    {
    }
    std::string className() const override { return m_name; }
    bool shouldOverrideLoadWithRequest(const TSRURLRequest& request, int navigationType) override
    {
        m_calls.push_back(m_name + " " + request.url.absoluteString() + " " + std::to_string(navigationType));
        return m_answer;
    }

private:
    std::string m_name;
    bool m_answer;
    // A reference to the test's own list, which must outlive the plugin. Several plugins given the
    // same list show the order in which they were asked.
    std::vector<std::string>& m_calls;
};

} // namespace tsr::testing
