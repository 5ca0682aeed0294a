#pragma once

#include "../../core/TestSupport.h"
#include "FakeOneSignalClient.h"

#include "base/LogCapture.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"
#include "plugins/push/OneSignalPush.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace tsr::testing {

// A fake host with the push plugin as the service "OneSignalPush" over a fake client.
class PushPluginFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher();
        TSRPluginFactory::shared().registerClass<OneSignalPush>("OneSignalPush");
        host = FakeHost::create();
        host->registry().pluginsMap()["onesignalpush"] = "OneSignalPush";
        host->mutablePresenters().provide<OneSignalClient>([this](const TSRPresenterContext&) { return client; });
    }
    void TearDown() override
    {
        pump();
        host.reset();
    }

    std::shared_ptr<OneSignalPush> plugin()
    {
        return std::dynamic_pointer_cast<OneSignalPush>(host->registry().getCommandInstance("OneSignalPush"));
    }

    // Posts a command as the page would and runs what is ready; returns its callback id.
    std::string call(const std::string& action, Value arguments = Value::array())
    {
        const std::string callbackId = "OneSignalPush" + std::to_string(++m_nextCallback);
        host->postMessage(commandArray(callbackId, "OneSignalPush", action, std::move(arguments)));
        pump();
        return callbackId;
    }

    // Runs the main queue until nothing is ready, collecting every answer evaluated.
    void pump()
    {
        for (int round = 0; round < 5; ++round) {
            testDispatcher().drain();
            for (auto& answer : takePageAnswers(host->engine()))
                m_answers.push_back(std::move(answer));
        }
    }

    // The answers the page received on the callback id, oldest first.
    std::vector<PageAnswer> answers(const std::string& callbackId)
    {
        pump();
        std::vector<PageAnswer> found;
        for (const auto& answer : m_answers) {
            if (answer.callbackId == callbackId)
                found.push_back(answer);
        }
        return found;
    }

    // The only answer on the callback id (a test failure when there is not exactly one).
    PageAnswer onlyAnswer(const std::string& callbackId)
    {
        auto found = answers(callbackId);
        EXPECT_EQ(found.size(), 1u) << "answers on " << callbackId;
        return found.empty() ? PageAnswer {} : found.front();
    }

    std::shared_ptr<FakeOneSignalClient> client = std::make_shared<FakeOneSignalClient>();
    std::shared_ptr<FakeHost> host;
    LogCapture log;

private:
    int m_nextCallback = 0;
    std::vector<PageAnswer> m_answers;
};

} // namespace tsr::testing
