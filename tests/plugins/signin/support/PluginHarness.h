#pragma once

#include "base/Value.h"
#include "core/TSRPluginFactory.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::signin_testing {

using PageResult = tsr::testing::PageAnswer;
using tsr::testing::parseCallbackScript;

// A bundle directory with an Info.plist; with a reversed client id it declares the
// "REVERSED_CLIENT_ID" URL type after another URL type.
class TestBundle {
public:
    explicit TestBundle(const std::optional<std::string>& reversedClientId);
    ~TestBundle();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A fake host whose plugins are called through the real command queue; results are read
// back from the scripts the fake web view was given.
class PluginHarness {
public:
    explicit PluginHarness(const std::filesystem::path& bundleDir);
    ~PluginHarness();

    testing::FakeHost& host() { return *m_host; }
    void setPreference(const std::string& name, const std::string& value);

    template <typename Plugin> std::shared_ptr<Plugin> add(const std::string& service)
    {
        auto plugin = std::make_shared<Plugin>(TSRPluginCreation { m_host->engineShared(), m_host->presenters() });
        m_host->registry().registerPluginWithPluginName(plugin, service);
        m_plugins.push_back(plugin);
        return plugin;
    }

    // Posts the action; returns its callback id.
    std::string call(const std::string& service, const std::string& action, Value arguments = Value::array());
    std::vector<PageResult> resultsFor(const std::string& callbackId);
    // Runs the loop until the callback has `count` results or the time is up.
    std::vector<PageResult> waitFor(const std::string& callbackId, std::size_t count = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    void collect();

    std::shared_ptr<testing::FakeHost> m_host;
    std::vector<std::shared_ptr<TSRPlugin>> m_plugins;
    std::vector<PageResult> m_results;
    int m_next = 0;
};

} // namespace tsr::signin_testing
