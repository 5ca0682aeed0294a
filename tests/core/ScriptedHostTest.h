#pragma once

#include "TestSupport.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"

#include <gtest/gtest.h>
#include <memory>

namespace tsr::testing {

// The bridge core of a fake host with one ScriptedPlugin registered as "Scripted", on the
// test dispatcher, drained before and after each test.
class ScriptedHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher().drain();
        host = FakeHost::create();
        plugin = std::make_shared<ScriptedPlugin>(host->engineShared());
        host->registry().registerPluginWithPluginName(plugin, "Scripted");
    }
    void TearDown() override { testDispatcher().drain(); }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<ScriptedPlugin> plugin;
};

} // namespace tsr::testing
