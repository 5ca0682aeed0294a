#pragma once

#include "../../core/TestSupport.h"

#include "base/Bundle.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace tsr::testing {

// A fresh directory under the system's temporary directory, removed with the object.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tsr-device-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return m_path; }

    // Writes a file below the directory, making its folders.
    void write(const std::filesystem::path& relative, const std::string& contents) const
    {
        std::filesystem::create_directories((m_path / relative).parent_path());
        std::ofstream(m_path / relative, std::ios::binary) << contents;
    }

private:
    std::filesystem::path m_path;
};

// A fake host (bundle identifier "org.example.device") with its own user defaults, on which
// a test posts commands as the page would and reads every result sent back.
class PluginHarness {
public:
    PluginHarness()
        : m_defaults(m_directory.path() / "UserDefaults.json")
    {
        testDispatcher();
        m_directory.write("bundle/Info.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            R"(<key>CFBundleIdentifier</key><string>org.example.device</string></dict></plist>)");
        UserDefaults::setStandard(&m_defaults);
        host = FakeHost::create(m_directory.path() / "bundle");
    }
    ~PluginHarness()
    {
        host.reset();
        UserDefaults::setStandard(nullptr);
    }
    PluginHarness(const PluginHarness&) = delete;
    PluginHarness& operator=(const PluginHarness&) = delete;

    void map(const std::string& service, const std::string& className)
    {
        host->registry().pluginsMap()[toLower(service)] = className;
    }
    std::shared_ptr<TSRPlugin> plugin(const std::string& service) { return host->registry().getCommandInstance(service); }

    // Posts a command; returns its callback id.
    std::string post(const std::string& service, const std::string& action, Value arguments = Value::array())
    {
        const std::string callbackId = service + std::to_string(++m_next);
        host->postMessage(commandArray(callbackId, service, action, std::move(arguments)));
        return callbackId;
    }

    // Runs the main loop for the time and returns every result that arrived for the id
    // since the last read.
    std::vector<PageAnswer> answersWithin(const std::string& callbackId, std::chrono::milliseconds time)
    {
        testDispatcher().runFor(time);
        collect();
        return take(callbackId);
    }

    // Waits (at most the timeout) for the next result for the id.
    std::optional<PageAnswer> nextAnswer(const std::string& callbackId, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        testDispatcher().runUntil(
            [&] {
                collect();
                return !m_answers[callbackId].empty();
            },
            timeout);
        auto answers = take(callbackId, 1);
        if (answers.empty())
            return std::nullopt;
        return answers.front();
    }

    UserDefaults& defaults() { return m_defaults; }
    const ScratchDirectory& directory() const { return m_directory; }

    std::shared_ptr<FakeHost> host;

private:
    void collect()
    {
        for (auto& answer : takePageAnswers(host->engine()))
            m_answers[answer.callbackId].push_back(std::move(answer));
    }
    std::vector<PageAnswer> take(const std::string& callbackId, std::size_t most = SIZE_MAX)
    {
        auto& queue = m_answers[callbackId];
        const auto count = std::min(most, queue.size());
        std::vector<PageAnswer> taken(queue.begin(), queue.begin() + static_cast<long>(count));
        queue.erase(queue.begin(), queue.begin() + static_cast<long>(count));
        return taken;
    }

    ScratchDirectory m_directory;
    UserDefaults m_defaults;
    std::map<std::string, std::vector<PageAnswer>> m_answers;
    int m_next = 0;
};

} // namespace tsr::testing
