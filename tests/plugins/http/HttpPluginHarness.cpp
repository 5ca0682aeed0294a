/*
 * Drives the HTTP plugin in tests the way a page would: call() posts a command to the fake host,
 * the dispatcher runs, and the answers are gathered from the engine into m_results. Lookups by
 * callback id read that list and leave it intact, so several calls can be in flight and be waited
 * for in any order.
 */
#include "HttpPluginHarness.h"

#include "TestPki.h"
#include "core/TSRPluginRegistry.h"
#include "plugins/file/TSRFile.h"

namespace tsr::testing {

GLibDispatcher& httpTestDispatcher()
{
    static GLibDispatcher dispatcher;
    // The comma expression makes setShared() part of a static's initialization, so it happens
    // once, on the first call, however often the dispatcher is asked for.
    static bool installed = (Dispatcher::setShared(&dispatcher), true);
    (void)installed;
    return dispatcher;
}

HttpPluginHarness::HttpPluginHarness(const std::filesystem::path& bundleDir, bool withFilePlugin)
{
    TestPki::shared();
    // Installs the shared dispatcher before the host and plugin exist, and clears work an earlier
    // harness may have left on it.
    httpTestDispatcher().drain();
    m_host = FakeHost::create(bundleDir);
    m_plugin = std::make_shared<TessaraHttpPlugin>(TSRPluginCreation { m_host->engineShared(), m_host->presenters() });
    m_host->registry().registerPluginWithPluginName(m_plugin, "Http");
    if (withFilePlugin)
        m_host->registry().registerPluginWithPluginName(std::make_shared<TSRFile>(TSRPluginCreation { m_host->engineShared(), m_host->presenters() }), "File");
}

HttpPluginHarness::~HttpPluginHarness()
{
    m_plugin->dispose();
    // The members are still alive in the destructor's body, so work that dispose() leaves queued
    // can run before the host and plugin go.
    httpTestDispatcher().drain();
}

std::string HttpPluginHarness::call(const std::string& action, Value arguments)
{
    // Ids count up from "Http1" within one harness, which keeps the answers of different calls
    // apart.
    const std::string callbackId = "Http" + std::to_string(++m_nextCallback);
    m_host->postMessage(Value::array({ callbackId, "Http", action, std::move(arguments) }));
    return callbackId;
}

void HttpPluginHarness::collect()
{
    for (auto& result : takePageAnswers(m_host->engine()))
        m_results.push_back(std::move(result));
}

std::vector<PageResult> HttpPluginHarness::resultsFor(const std::string& callbackId)
{
    collect();
    std::vector<PageResult> found;
    for (const auto& result : m_results) {
        if (result.callbackId == callbackId)
            found.push_back(result);
    }
    return found;
}

std::vector<PageResult> HttpPluginHarness::waitFor(const std::string& callbackId, std::size_t count,
    std::chrono::milliseconds timeout)
{
    // The condition collects new answers each time it is checked. After a timeout the list
    // returned may be shorter than count, or empty.
    httpTestDispatcher().runUntil([&] { return resultsFor(callbackId).size() >= count; }, timeout);
    return resultsFor(callbackId);
}

PageResult HttpPluginHarness::run(const std::string& action, Value arguments, std::chrono::milliseconds timeout)
{
    const auto results = waitFor(call(action, std::move(arguments)), 1, timeout);
    if (results.empty())
        return PageResult { "", -1000, Value("no result before the timeout"), false };
    return results.front();
}

Value HttpPluginHarness::getArgs(const std::string& url, double requestId, Value headers, const std::string& responseType,
    double timeout, bool follow)
{
    // One timeout value fills two neighbouring slots; dataArgs() has the same order with data and
    // serializer inserted after the URL.
    return Value::array({ url, std::move(headers), timeout, timeout, follow, responseType, requestId });
}

Value HttpPluginHarness::dataArgs(const std::string& url, Value data, const std::string& serializer, double requestId,
    Value headers, const std::string& responseType, double timeout, bool follow)
{
    return Value::array({ url, std::move(data), serializer, std::move(headers), timeout, timeout, follow, responseType, requestId });
}

} // namespace tsr::testing
