/*
 * Runs plugins inside a fake host and pairs each posted action with the answers its page would
 * receive. call() makes a callback id and posts the command. Answers may come only as the loop
 * turns, so waitFor() runs the shared test dispatcher and keeps asking resultsFor(), which first
 * adds new answers to m_results. They stay there for the harness's life, so callbacks can be asked
 * about repeatedly and in any order.
 */
#include "PluginHarness.h"

#include "SigninTestSupport.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"

#include <fstream>

namespace tsr::signin_testing {

TestBundle::TestBundle(const std::optional<std::string>& reversedClientId)
{
    // mkdtemp() replaces the six X's in place, so the pattern has to be a writable string;
    // afterwards it holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tsr-signin-bundle-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    m_path = pattern;
    std::string types;
    if (reversedClientId) {
        // The wanted URL type comes second, so code that simply takes the first entry gets
        // "otherscheme" instead.
        types = "<key>CFBundleURLTypes</key><array>"
                "<dict><key>CFBundleURLName</key><string>org.example.other</string>"
                "<key>CFBundleURLSchemes</key><array><string>otherscheme</string></array></dict>"
                "<dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>"
                "<key>CFBundleURLSchemes</key><array><string>"
            + *reversedClientId + "</string></array></dict></array>";
    }
    std::ofstream(m_path / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                            "<key>CFBundleIdentifier</key><string>org.tessara.signin.test</string>"
                                            "<key>CFBundleDisplayName</key><string>Sign-in test</string>"
                                         << types << "</dict></plist>\n";
}

TestBundle::~TestBundle()
{
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

PluginHarness::PluginHarness(const std::filesystem::path& bundleDir)
{
    // The dispatcher outlives each harness; work queued by an earlier test runs here, before the
    // new host exists.
    testDispatcher().drain();
    m_host = testing::FakeHost::create(bundleDir);
}

PluginHarness::~PluginHarness()
{
    // Plugins are disposed while the host is still alive, and the drain then runs what they queued
    // before any member is destroyed.
    for (auto& plugin : m_plugins)
        plugin->dispose();
    testDispatcher().drain();
}

void PluginHarness::setPreference(const std::string& name, const std::string& value)
{
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m_host->mutableSettings().setTessaraSetting(value, lower);
}

std::string PluginHarness::call(const std::string& service, const std::string& action, Value arguments)
{
    // One counter serves every service, so a repeated action gets a new id: "SignInWithApple1",
    // then "SignInWithApple2".
    const std::string callbackId = service + std::to_string(++m_next);
    m_host->postMessage(Value::array({ callbackId, service, action, std::move(arguments) }));
    return callbackId;
}

void PluginHarness::collect()
{
    for (auto& result : takePageAnswers(m_host->engine()))
        m_results.push_back(std::move(result));
}

std::vector<PageResult> PluginHarness::resultsFor(const std::string& callbackId)
{
    collect();
    std::vector<PageResult> found;
    for (const auto& result : m_results) {
        if (result.callbackId == callbackId)
            found.push_back(result);
    }
    return found;
}

std::vector<PageResult> PluginHarness::waitFor(const std::string& callbackId, std::size_t count, std::chrono::milliseconds timeout)
{
    // A timeout is not reported separately: the caller gets what has arrived, possibly nothing,
    // and has to check the size.
    runUntil([&] { return resultsFor(callbackId).size() >= count; }, timeout);
    return resultsFor(callbackId);
}

} // namespace tsr::signin_testing
