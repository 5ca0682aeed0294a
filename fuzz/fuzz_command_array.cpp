// A page message body, as JSON text, through command construction and dispatch.
#include "base/Log.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPluginResult.h"
#include "platform/testing/FakeHost.h"

#include <cstdint>
#include <string_view>

using namespace tsr;

namespace {

class EchoPlugin : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    const ActionTable& actions() const override
    {
        static const ActionTable table = { { "echo", action(&EchoPlugin::echo) } };
        return table;
    }
    void echo(const TSRInvokedUrlCommand& command)
    {
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, command.argumentAtIndex(0));
        result.setKeepCallbackAsBool(command.boolArgument(1));
        sendPluginResult(result, command);
        (void)command.argumentAtIndex(2, "x", ValueClass::String);
        (void)TSRPluginResult::resultWithStatusAsMultipart(TSRCommandStatus_OK, command.arguments()).argumentsAsJSON();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool quiet = (setLogSink([](std::string_view) { }), true);
    (void)quiet;
    static auto host = [] {
        auto created = testing::FakeHost::create();
        created->registry().registerPluginWithPluginName(std::make_shared<EchoPlugin>(created->engineShared()), "Echo");
        return created;
    }();
    Value body = Value::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (body.is_discarded())
        return 0;
    host->postMessage(body);
    host->engine().answerAllWithNull();
    host->engine().clearScripts();
    return 0;
}
