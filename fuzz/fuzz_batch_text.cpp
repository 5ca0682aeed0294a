// Batch text returned by the page, through the command queue.
#include "base/Dispatcher.h"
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

// Gives the batches a real target: a command that names Echo and its echo action runs plugin code
// and produces a result.
class EchoPlugin : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    const ActionTable& actions() const override
    {
        static const ActionTable table = { { "echo", action(&EchoPlugin::echo) } };
        return table;
    }
    // Sends the first argument straight back, so a value taken from the batch also passes through
    // result handling.
    void echo(const TSRInvokedUrlCommand& command)
    {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, command.argumentAtIndex(0)), command);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The comma expression sets the sink while initialising a static, so it happens once, on the
    // first input.
    static bool quiet = (setLogSink([](std::string_view) { }), true);
    (void)quiet;
    static GLibDispatcher dispatcher;
    static bool installed = (Dispatcher::setShared(&dispatcher), true);
    (void)installed;
    // One host serves all inputs, and it is created after the dispatcher is installed because
    // statics here initialise in order.
    static auto host = [] {
        auto created = testing::FakeHost::create();
        created->registry().registerPluginWithPluginName(std::make_shared<EchoPlugin>(created->engineShared()), "Echo");
        return created;
    }();
    host->commandQueue()->enqueueCommandBatch(std::string_view(reinterpret_cast<const char*>(data), size));
    host->commandQueue()->executePending();
    // Large batches are parsed in the background; the queue must always drain.
    dispatcher.runUntil([&] {
        // Answering inside the condition matters: an evaluation left unanswered would keep the
        // pending count above zero and the condition false.
        host->engine().answerAllWithNull();
        return !host->commandQueue()->currentlyExecuting() && host->engine().pendingEvaluations() == 0;
    }, std::chrono::milliseconds(50));
    dispatcher.runFor(std::chrono::milliseconds(0));
    host->engine().answerAllWithNull();
    // The host is reused, so scripts recorded for this input are dropped before the next.
    host->engine().clearScripts();
    return 0;
}
