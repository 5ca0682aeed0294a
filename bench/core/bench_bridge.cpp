// Bridge hot paths, each next to the bare library doing the same work in the same run:
// encoding results into callback scripts, parsing command batches and dispatching commands.
#include "base/Base64.h"
#include "base/Dispatcher.h"
#include "bench/support/BenchDispatcher.h"
#include "core/TSRPlugin.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPluginResult.h"
#include "platform/testing/FakeHost.h"

#include <benchmark/benchmark.h>
#include <random>

using namespace tsr;
using tsr::bench::dispatcher;

namespace {

// One value of each kind an answer usually mixes: text, an integer, a boolean and a floating-point
// number. The encoding case and its floor both start from it, so their times compare.
Value smallDictionary()
{
    return Value { { "name", "photo.jpg" }, { "size", 123456 }, { "isFile", true }, { "fullPath", "/persistent/photos/photo.jpg" },
        { "lastModified", 1765780000000.0 } };
}

std::string megabyteString()
{
    std::string text(1 << 20, 'a');
    // Breaks up the run of 'a' without changing the length: index 97 gets 't' (97 % 26 = 19) and
    // index 194 gets 'm' (194 % 26 = 12). The text stays lower-case ASCII, so JSON has nothing to
    // escape in it.
    for (std::size_t i = 0; i < text.size(); i += 97)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

Bytes megabyteBytes()
{
    Bytes bytes(1 << 20);
    // The fixed seed gives the same bytes in every run, so the case and its floor encode identical
    // input.
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

void BM_EncodeSmallDictionary(benchmark::State& state)
{
    Value message = smallDictionary();
    for (auto _ : state) {
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, message);
        benchmark::DoNotOptimize(result.callbackScript("File12345"));
    }
}
BENCHMARK(BM_EncodeSmallDictionary);

void BM_EncodeSmallDictionary_Floor(benchmark::State& state)
{
    Value message = smallDictionary();
    for (auto _ : state) {
        // Copying inside the loop charges the floor for a fresh value per result as well as for
        // the dump.
        Value copy = message;
        benchmark::DoNotOptimize(copy.dump());
    }
}
BENCHMARK(BM_EncodeSmallDictionary_Floor);

void BM_EncodeMegabyteString(benchmark::State& state)
{
    std::string text = megabyteString();
    for (auto _ : state) {
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, text);
        benchmark::DoNotOptimize(result.callbackScript("File12345"));
    }
    // Counts the payload, not the longer script built from it, so the rate can be set against the
    // floor's.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EncodeMegabyteString)->Unit(benchmark::kMicrosecond);

void BM_EncodeMegabyteString_Floor(benchmark::State& state)
{
    std::string text = megabyteString();
    for (auto _ : state) {
        Value value = text;
        benchmark::DoNotOptimize(value.dump());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EncodeMegabyteString_Floor)->Unit(benchmark::kMicrosecond);

void BM_EncodeMegabyteBytes(benchmark::State& state)
{
    Bytes bytes = megabyteBytes();
    for (auto _ : state) {
        auto result = TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus_OK, bytes);
        benchmark::DoNotOptimize(result.callbackScript("File12345"));
    }
    // Counts raw bytes: 1,048,576 of them become 1,398,104 Base64 characters, which would inflate
    // the rate.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_EncodeMegabyteBytes)->Unit(benchmark::kMicrosecond);

void BM_EncodeMegabyteBytes_Floor(benchmark::State& state)
{
    Bytes bytes = megabyteBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(base64::encode(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_EncodeMegabyteBytes_Floor)->Unit(benchmark::kMicrosecond);

// Sends no result back, so the dispatch cases leave out result encoding. Its counter is how the
// batch case learns that its commands have run.
class NoOpPlugin : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    const ActionTable& actions() const override
    {
        static const ActionTable table = { { "noop", action(&NoOpPlugin::noop) } };
        return table;
    }
    void noop(const TSRInvokedUrlCommand&) { ++calls; }
    std::size_t calls = 0;
};

struct BridgeFixture {
    BridgeFixture()
    {
        dispatcher();
        host = testing::FakeHost::create();
        plugin = std::make_shared<NoOpPlugin>(host->engineShared());
        // The name must match the service named in the commands below, or they would not reach
        // this plugin.
        host->registry().registerPluginWithPluginName(plugin, "NoOp");
    }
    std::shared_ptr<testing::FakeHost> host;
    std::shared_ptr<NoOpPlugin> plugin;
};

// Builds a JSON array of distinct commands, adding entries until the estimated length reaches the
// target. A target of 2 or less gives an empty array.
std::string batchText(std::size_t targetBytes)
{
    Value batch = Value::array();
    std::size_t size = 2;
    for (int i = 0; size < targetBytes; ++i) {
        Value entry = Value::array({ "NoOp" + std::to_string(i), "NoOp", "noop", Value::array({ i, "argument text", true }) });
        // Adds one for the comma. The first entry dumps to 48 characters, so the estimate goes
        // from 2 to 51 while the real text is 50: it runs one ahead, as the last entry has no
        // comma. Must come before the move below empties the entry.
        size += entry.dump().size() + 1;
        batch.push_back(std::move(entry));
    }
    return batch.dump();
}

void BM_ExecuteNoOp(benchmark::State& state)
{
    BridgeFixture fixture;
    // Here the arguments come first and the callback id second, unlike the page's array, which
    // starts with the id. Built once, so the loop times only the execution.
    TSRInvokedUrlCommand command(Value::array({ 1 }), std::string("NoOp1"), "NoOp", "noop");
    auto& queue = *fixture.host->commandQueue();
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.execute(command));
}
BENCHMARK(BM_ExecuteNoOp);

void BM_PageMessageNoOp(benchmark::State& state)
{
    // What a page message costs from its JSON body to the action: build, look up, call.
    BridgeFixture fixture;
    Value body = Value::array({ "NoOp1", "NoOp", "noop", Value::array({ 1, "x" }) });
    auto& queue = *fixture.host->commandQueue();
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.executeMessage(body));
}
BENCHMARK(BM_PageMessageNoOp);

void BM_PageMessageTextNoOp(benchmark::State& state)
{
    // The same message as the page-side bridge posts it: the command's JSON text.
    BridgeFixture fixture;
    // The dump makes the body a string value instead of an array, so the gap to the previous case
    // is the cost of handling text.
    Value body = Value::array({ "NoOp1", "NoOp", "noop", Value::array({ 1, "x" }) }).dump();
    auto& queue = *fixture.host->commandQueue();
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.executeMessage(body));
}
BENCHMARK(BM_PageMessageTextNoOp);

void BM_ParseBatch64K(benchmark::State& state)
{
    BridgeFixture fixture;
    std::string text = batchText(64 * 1024);
    auto& queue = *fixture.host->commandQueue();
    std::size_t commands = Value::parse(text).size();
    for (auto _ : state) {
        // The counter keeps growing across iterations, so the goal is relative: after 3,000 calls,
        // a batch of 1,000 is finished at 4,000.
        std::size_t target = fixture.plugin->calls + commands;
        queue.enqueueCommandBatch(text);
        queue.executePending();
        // Waits on the counter instead of assuming that executePending ran the whole batch, so no
        // command spills into the next iteration's time. Ten seconds bounds the wait.
        dispatcher().runUntil([&] { return fixture.plugin->calls >= target; }, std::chrono::seconds(10));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    // Commands in one batch, not summed over iterations; divide the time per iteration by it for
    // the cost of one command.
    state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_ParseBatch64K)->Unit(benchmark::kMicrosecond);

void BM_ParseBatch64K_Floor(benchmark::State& state)
{
    // Produces the same text as the case above, so the difference is what queueing and dispatch
    // add to parsing.
    std::string text = batchText(64 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(Value::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseBatch64K_Floor)->Unit(benchmark::kMicrosecond);

} // namespace
