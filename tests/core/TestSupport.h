#pragma once

#include "base/Dispatcher.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginResult.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tsr::testing {

// The dispatcher every core test runs on: the GLib main context of the test's thread.
inline GLibDispatcher& testDispatcher()
{
    static GLibDispatcher dispatcher;
    static bool installed = (Dispatcher::setShared(&dispatcher), true);
    (void)installed;
    return dispatcher;
}

// A plugin whose actions a test scripts: each action name runs a test-provided function.
class ScriptedPlugin : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "ScriptedPlugin"; }
    const ActionTable& actions() const override
    {
        static const ActionTable table = {
            { "run", action(&ScriptedPlugin::run) },
            { "echo", action(&ScriptedPlugin::echo) },
        };
        return table;
    }

    // Called by "run" with the command.
    std::function<void(ScriptedPlugin&, const TSRInvokedUrlCommand&)> onRun;
    std::vector<std::string> calls;
    int resets = 0;
    void onReset() override { ++resets; }

    void run(const TSRInvokedUrlCommand& command)
    {
        calls.push_back(command.arguments().dump());
        if (onRun)
            onRun(*this, command);
    }
    void echo(const TSRInvokedUrlCommand& command)
    {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, command.argumentAtIndex(0)), command);
    }
};

inline Value commandArray(const std::string& callbackId, const std::string& service, const std::string& action,
    Value arguments = Value::array())
{
    return Value::array({ callbackId, service, action, std::move(arguments) });
}

} // namespace tsr::testing
