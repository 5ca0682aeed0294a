#pragma once

#include "bench/support/BenchDispatcher.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"
#include "plugins/http/TessaraHttpPlugin.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace tsr::bench {

// The HTTP plugin behind the bridge core without a page: command arrays go in through the
// real command queue, results come out as the callback scripts a fake web view receives.
class PluginBench {
public:
    PluginBench()
    {
        dispatcher().drain();
        m_host = testing::FakeHost::create();
        m_plugin = std::make_shared<TessaraHttpPlugin>(TSRPluginCreation { m_host->engineShared(), m_host->presenters() });
        m_host->registry().registerPluginWithPluginName(m_plugin, "Http");
    }
    ~PluginBench() { m_plugin->dispose(); }
    PluginBench(const PluginBench&) = delete;
    PluginBench& operator=(const PluginBench&) = delete;

    // Posts the command and runs the main loop until its callback script arrives; whether
    // it came back OK.
    bool call(const std::string& action, Value arguments, std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        const std::string callbackId = "Http" + std::to_string(++m_callbacks);
        const std::string prefix = "tessara.require('tessara/exec').nativeCallback('" + callbackId + "',";
        m_host->postMessage(Value::array({ callbackId, "Http", action, std::move(arguments) }));
        bool ok = false;
        dispatcher().runUntil([&] {
            for (const auto& script : m_host->engine().scripts()) {
                if (script.rfind(prefix, 0) == 0) {
                    ok = script.compare(prefix.size(), 2, "1,") == 0;
                    return true;
                }
            }
            return false;
        }, timeout);
        m_host->engine().clearScripts();
        m_host->engine().answerAllWithNull();
        return ok;
    }

private:
    std::shared_ptr<testing::FakeHost> m_host;
    std::shared_ptr<TessaraHttpPlugin> m_plugin;
    int m_callbacks = 0;
};

// Seconds that `count` calls of the action take through the bridge core, one after the
// other; `arguments(i)` makes the i-th call's arguments.
template<typename Arguments>
double timedCalls(int count, const std::string& action, Arguments arguments)
{
    PluginBench bench;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (!bench.call(action, arguments(i)))
            std::fprintf(stderr, "plugin %s failed\n", action.c_str());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds that `count` sequential GETs of the URL take through the bridge core.
inline double pluginSequentialGets(const std::string& url, int count)
{
    return timedCalls(count, "get", [&url](int i) { return Value::array({ url, Value::object(), 30, 30, true, "json", i }); });
}

// Seconds that `count` empty bridge calls take through the bridge core (an abort of a
// request that does not exist: the command and result encoding and the main-loop turns a
// GET has too, without the request).
inline double pluginEmptyCalls(int count)
{
    return timedCalls(count, "abort", [](int) { return Value::array({ -1 }); });
}

} // namespace tsr::bench
