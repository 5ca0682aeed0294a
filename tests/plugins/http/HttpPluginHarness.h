#pragma once

#include "base/Dispatcher.h"
#include "base/Value.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"
#include "plugins/http/TessaraHttpPlugin.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::testing {

using PageResult = PageAnswer;

// The dispatcher the HTTP tests run on: the GLib main context of the test thread.
GLibDispatcher& httpTestDispatcher();

// A fake host with the HTTP plugin registered as service "Http"; actions go through the real
// command queue and results are read back from the scripts the fake web view evaluated.
class HttpPluginHarness {
public:
    // With `withFilePlugin` the file plugin is registered as service "File" too.
    explicit HttpPluginHarness(const std::filesystem::path& bundleDir = {}, bool withFilePlugin = false);
    ~HttpPluginHarness();

    TessaraHttpPlugin& plugin() { return *m_plugin; }
    FakeHost& host() { return *m_host; }

    // Posts the action and returns its callback id.
    std::string call(const std::string& action, Value arguments);
    // Every result delivered so far for the callback id, in order.
    std::vector<PageResult> resultsFor(const std::string& callbackId);
    // Runs the main loop until the callback id has `count` results, or the timeout passes.
    std::vector<PageResult> waitFor(const std::string& callbackId, std::size_t count = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // call + waitFor for the first result; a failed wait gives a result with status -1000.
    PageResult run(const std::string& action, Value arguments, std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Argument arrays in the page's order.
    static Value getArgs(const std::string& url, double requestId, Value headers = Value::object(),
        const std::string& responseType = "text", double timeout = 10, bool follow = true);
    static Value dataArgs(const std::string& url, Value data, const std::string& serializer, double requestId,
        Value headers = Value::object(), const std::string& responseType = "text", double timeout = 10, bool follow = true);

private:
    void collect();

    std::shared_ptr<FakeHost> m_host;
    std::shared_ptr<TessaraHttpPlugin> m_plugin;
    std::vector<PageResult> m_results;
    int m_nextCallback = 0;
};


} // namespace tsr::testing
