#pragma once

#include "core/TSRPluginFactory.h"
#include "core/TSRPluginResult.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"
#include "platform/testing/ManualDispatcher.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::testing {

// A fake host on a clock the test moves, with one plugin class mapped to a service and its
// presenter provided by the test.
class PluginFixture : public ::testing::Test {
protected:
    template <typename Plugin> void start(const std::string& service, const std::string& className)
    {
        TSRPluginFactory::shared().registerClass<Plugin>(className);
        host = FakeHost::create();
        host->registry().pluginsMap()[toLowerAscii(service)] = className;
        m_service = service;
    }

    std::shared_ptr<TSRPlugin> plugin() { return host->registry().getCommandInstance(m_service); }

    // Posts a command as the page would and runs what is due; returns its callback id.
    std::string post(const std::string& action, Value arguments = Value::array())
    {
        const std::string callbackId = m_service + std::to_string(++m_nextCallback);
        host->postMessage(Value::array({ callbackId, m_service, action, std::move(arguments) }));
        pump();
        return callbackId;
    }

    // Runs due work and answers every evaluation, so later scripts are not held back.
    void pump()
    {
        for (int i = 0; i < 10; ++i) {
            dispatcher.runPending();
            host->engine().answerAllWithNull();
        }
        for (const auto& script : host->engine().scripts())
            m_scripts.push_back(script);
        host->engine().clearScripts();
    }

    void advance(std::chrono::milliseconds time)
    {
        dispatcher.advance(time);
        pump();
    }

    // Every result sent so far, in order, and forgets them.
    std::vector<PageAnswer> takeAnswers()
    {
        pump();
        std::vector<PageAnswer> answers;
        for (const auto& script : m_scripts) {
            if (auto answer = parseCallbackScript(script))
                answers.push_back(std::move(*answer));
        }
        m_scripts.clear();
        return answers;
    }

    // Every script evaluated so far that is not a result, and forgets them.
    std::vector<std::string> takeScripts()
    {
        pump();
        std::vector<std::string> scripts;
        for (const auto& script : m_scripts) {
            if (!parseCallbackScript(script))
                scripts.push_back(script);
        }
        m_scripts.clear();
        return scripts;
    }

    ManualDispatcher dispatcher;
    std::shared_ptr<FakeHost> host;

private:
    static std::string toLowerAscii(std::string text)
    {
        for (auto& c : text)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }

    std::string m_service;
    std::vector<std::string> m_scripts;
    int m_nextCallback = 0;
};

} // namespace tsr::testing
