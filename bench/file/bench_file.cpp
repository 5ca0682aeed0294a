// The file plugin through the bridge: a command array as the page posts it, dispatch, the
// plugin's background work, the result encoded into its callback script and handed to the
// web view (a fake one that drops it). Each case runs next to its floors in the same run:
// the same bytes written and read by plain C++, and the bridge's round trip for an empty
// answer; a listing next to a plain directory walk that reads the same kinds.
#include "base/Base64.h"
#include "base/Dispatcher.h"
#include "bench/support/BenchDispatcher.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPluginResult.h"
#include "platform/testing/FakeHost.h"
#include "plugins/file/TSRFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace tsr;
using tsr::bench::dispatcher;
namespace fs = std::filesystem;

namespace {

// Answers every call at once with no message: the bridge's own cost.
class EmptyAnswerPlugin : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "EmptyAnswerPlugin"; }
    const ActionTable& actions() const override
    {
        static const ActionTable table = { { "nothing", action(&EmptyAnswerPlugin::nothing) } };
        return table;
    }
    void nothing(const TSRInvokedUrlCommand& command)
    {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
    }
};

// One application with its directories under a private temporary directory.
struct Bench {
    Bench()
    {
        dispatcher();
        std::string pattern = (fs::temp_directory_path() / "tsr-bench-file-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_PICTURES_DIR", (root / "pictures").c_str(), 1);
        TSRPluginFactory::shared().registerClass<TSRFile>("TSRFile");
        TSRPluginFactory::shared().registerClass<EmptyAnswerPlugin>("EmptyAnswerPlugin");
        host = testing::FakeHost::create(root / "bundle");
        host->registry().pluginsMap()["file"] = "TSRFile";
        host->registry().pluginsMap()["empty"] = "EmptyAnswerPlugin";
        host->registry().getCommandInstance("File");
        documents = root / "data" / "org.tessara.app" / "Documents";
    }
    ~Bench()
    {
        host.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Posts one command and runs the main loop until its callback script has been handed
    // to the web view; returns the script's length.
    std::size_t call(const std::string& service, const std::string& action, Value arguments)
    {
        const std::string callbackId = "File" + std::to_string(++next);
        const std::string prefix = "tessara.require('tessara/exec').nativeCallback('" + callbackId + "'";
        host->postMessage(Value::array({ callbackId, service, action, std::move(arguments) }));
        std::size_t length = 0;
        // Only the answer to this call is evaluated meanwhile; the scripts are looked at
        // (copied) once it has come.
        dispatcher().runUntil([&] { return host->engine().pendingEvaluations() > 0; }, std::chrono::seconds(60));
        for (const auto& script : host->engine().scripts()) {
            if (script.starts_with(prefix))
                length = script.size();
        }
        host->engine().answerAllWithNull();
        host->engine().clearScripts();
        return length;
    }

    fs::path root;
    fs::path documents;
    std::shared_ptr<testing::FakeHost> host;
    int next = 0;
};

Bytes randomBytes(std::size_t size)
{
    Bytes bytes(size);
    std::mt19937_64 random(11);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const auto value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

void BM_BridgeWriteThenRead(benchmark::State& state)
{
    Bench bench;
    const Bytes payload = randomBytes(static_cast<std::size_t>(state.range(0)));
    // What the page sends: an array-buffer object, Base64 in JSON.
    const Value buffer = { { "TSRType", "ArrayBuffer" }, { "data", base64::encode(payload) } };
    const std::string url = "tsrfile://localhost/persistent/payload.bin";
    for (auto _ : state) {
        bench.call("File", "write", { url, buffer, 0 });
        benchmark::DoNotOptimize(bench.call("File", "readAsArrayBuffer", { url, 0, -1 }));
    }
    if (fs::file_size(bench.documents / "payload.bin") != payload.size())
        state.SkipWithError("the file does not hold the payload");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_BridgeWriteThenRead)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgeWriteThenRead_FloorPlainCpp(benchmark::State& state)
{
    Bench bench;
    const Bytes payload = randomBytes(static_cast<std::size_t>(state.range(0)));
    const fs::path path = bench.documents / "plain.bin";
    for (auto _ : state) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        }
        std::ifstream in(path, std::ios::binary);
        Bytes back(payload.size());
        in.read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size()));
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_BridgeWriteThenRead_FloorPlainCpp)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgeWriteThenRead_FloorEmptyRoundTrip(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        bench.call("Empty", "nothing", Value::array());
        benchmark::DoNotOptimize(bench.call("Empty", "nothing", Value::array()));
    }
}
BENCHMARK(BM_BridgeWriteThenRead_FloorEmptyRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void makeListing(const fs::path& directory, int count)
{
    fs::create_directories(directory);
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)
            fs::create_directory(directory / ("dir" + std::to_string(i)));
        else
            std::ofstream(directory / ("file" + std::to_string(i) + ".txt")) << i;
    }
}

void BM_ReadEntries10000(benchmark::State& state)
{
    Bench bench;
    makeListing(bench.documents / "many", 10000);
    std::size_t length = 0;
    for (auto _ : state)
        length = bench.call("File", "readEntries", { "tsrfile://localhost/persistent/many" });
    state.counters["scriptBytes"] = static_cast<double>(length);
}
BENCHMARK(BM_ReadEntries10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadEntries10000_FloorDirectoryWalk(benchmark::State& state)
{
    Bench bench;
    makeListing(bench.documents / "many", 10000);
    for (auto _ : state) {
        std::size_t directories = 0;
        for (const auto& entry : fs::directory_iterator(bench.documents / "many"))
            directories += entry.is_directory() ? 1 : 0;
        benchmark::DoNotOptimize(directories);
    }
}
BENCHMARK(BM_ReadEntries10000_FloorDirectoryWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
