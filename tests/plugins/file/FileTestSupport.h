/*
 * Gives the file plugin's tests a throwaway set of application directories and a way to send
 * commands as a page would. The fixture points the XDG variables into a temporary directory, then
 * creates the fake host and maps the plugin. A command is posted under a new callback id, and the
 * dispatcher runs until a script with that id reaches the fake engine. The path helpers name where
 * the plugin's files should then be found on disk.
 */
#pragma once

#include "../../core/TestSupport.h"

#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"
#include "plugins/file/TSRFile.h"
#include "plugins/file/TSRFile.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace tsr::testing {

using Answer = PageAnswer;


// A fresh directory under the system's temporary directory, removed with the object.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        // mkdtemp writes the final name over the X characters, so it needs this writable string
        // and not a constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "tsr-file-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory()
    {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the directory while the other object still used it.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Creates missing parent folders and replaces old contents. The length comes from the view, so NUL
// bytes are written too.
inline void writeFile(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// A file that cannot be opened reads as an empty string, so a test that expects empty contents
// must check separately that the file exists.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fake host whose application directories live in a temporary directory (through the XDG
// variables), with the file plugin mapped to the service "File".
class FileHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher();
        base = m_directory.path();
        for (const char* sub : { "data", "cache", "run", "config", "pictures", "bundle" })
            std::filesystem::create_directories(base / sub);
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        ::setenv("XDG_PICTURES_DIR", (base / "pictures").c_str(), 1);
        TSRPluginFactory::shared().registerClass<TSRFile>("TSRFile");
        host = FakeHost::create(base / "bundle");
        // The key is in lower case although the commands name the service "File".
        host->registry().pluginsMap()["file"] = "TSRFile";
    }
    // The host has to go first: m_directory is declared after it, so without this the directory
    // would be removed while the host still existed.
    void TearDown() override { host.reset(); }

    void setPreference(const std::string& key, const std::string& value)
    {
        host->mutableSettings().setTessaraSetting(value, key);
    }

    // Null if the service is mapped to another class, so tests assert it before use.
    std::shared_ptr<TSRFile> plugin()
    {
        return std::dynamic_pointer_cast<TSRFile>(host->registry().getCommandInstance("File"));
    }

    // Posts one command as the page would and waits (at most the timeout) for its answer.
    Answer call(const std::string& action, Value arguments = Value::array(),
        std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const std::string callbackId = "File" + std::to_string(++m_nextCallback);
        host->postMessage(commandArray(callbackId, "File", action, std::move(arguments)));
        std::optional<Answer> answer;
        testDispatcher().runUntil(
            [&] {
                // Skips the scan until the engine has a script waiting.
                if (host->engine().pendingEvaluations() == 0)
                    return false;
                for (const auto& script : host->engine().scripts()) {
                    auto parsed = parseCallbackScript(script);
                    // Other callbacks' scripts may be in the list too; the id picks out this
                    // command's answer.
                    if (parsed && parsed->callbackId == callbackId) {
                        answer = std::move(parsed);
                        return true;
                    }
                }
                return false;
            },
            timeout);
        // Leaves the engine empty for the next call. This also drops scripts meant for other
        // callbacks.
        host->engine().answerAllWithNull();
        host->engine().clearScripts();
        if (!answer)
            ADD_FAILURE() << "no answer to " << action << " within the time limit";
        return answer.value_or(Answer {});
    }

    std::filesystem::path dataDirectory() const { return base / "data" / "org.tessara.app"; }
    std::filesystem::path documents() const { return dataDirectory() / "Documents"; }
    std::filesystem::path library() const { return dataDirectory() / "Library"; }
    std::filesystem::path temporary() const { return base / "run" / "org.tessara.app-tmp"; }

    std::filesystem::path base;
    std::shared_ptr<FakeHost> host;

private:
    TemporaryDirectory m_directory;
    int m_nextCallback = 0;
};

} // namespace tsr::testing
