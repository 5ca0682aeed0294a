// A page message body through command construction and dispatch, in both forms the bridge
// posts: the command's JSON text (read by the command reader itself), and the array that the
// web view builds from the page's value (read as the web view reads it).
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Text.h"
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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The web view hands over page strings as UTF-8 only.
    if (text::isValidUtf8(text))
        host->postMessage(Value(std::string(text)));
    if (auto body = readPageJson(text))
        host->postMessage(*body);
    host->engine().answerAllWithNull();
    host->engine().clearScripts();
    return 0;
}
