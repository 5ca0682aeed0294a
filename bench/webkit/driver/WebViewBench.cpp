// Measures Tessara against a bare WebKitGTK program in the same run: round trips from the
// page to an echo and back (one at a time, and 1,000 in flight), the time from process
// start to the first page load and to the bridge being ready, and the peak resident memory
// of the UI process. Prints a Markdown table with the medians and the ratios.
//
//   bench-webkit [--runs N] [--startup-runs N] [--host PROGRAM] [--bare PROGRAM] [--bare-deferred]
//
// --host and --bare run other builds of the two programs (for Tessara, a build of the
// end-to-end test program, which has the echo plugin) instead of the ones built beside
// this driver. --bare-deferred makes the bare program answer the way a bridge must (on a
// later main-loop turn, asking for the evaluation's result), to show what that costs.
// Needs an X display (run.sh provides one).

#include "ChildProcess.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tsr::e2e::ChildProcess;
using tsr::e2e::OutputLine;

namespace {

enum class Program { Bare, Tessara };

struct Sample {
    std::optional<double> loadFinishedMs;
    std::optional<double> readyMs;
    std::optional<double> sequentialPerSecond;
    std::optional<double> inflightPerSecond;
    std::optional<double> peakMiB;
    // CPU time per call of the 1,000-in-flight phase: the UI process, and the processes it
    // started (web content, network).
    std::optional<double> sequentialUiMicroseconds;
    std::optional<double> sequentialChildrenMicroseconds;
    std::optional<double> inflightUiMicroseconds;
    std::optional<double> inflightChildrenMicroseconds;
    std::string failure;
};

struct Workspace {
    fs::path root;
    fs::path barePage;
    fs::path bundleFull;
    fs::path bundleStartup;
};

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

fs::path makeBundle(const fs::path& target, const std::string& startPage)
{
    const fs::path source = fs::path(TSR_SOURCE_DIR) / "bench/webkit/bundle";
    fs::copy(source, target, fs::copy_options::recursive);
    std::string config = readFile(source / "config.xml");
    config.replace(config.find("@START_PAGE@"), std::string("@START_PAGE@").size(), startPage);
    writeFile(target / "config.xml", config);
    fs::create_directories(target / "www/js");
    fs::copy_file(fs::path(TSR_SOURCE_DIR) / "js/tessara.js", target / "www/js/tessara.js");
    fs::copy_file(fs::path(TSR_SOURCE_DIR) / "bench/webkit/page/bench.js", target / "www/js/bench.js");
    return target;
}

Workspace makeWorkspace()
{
    std::string pattern = (fs::temp_directory_path() / "tsr-bench-webkit-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    Workspace workspace;
    workspace.root = pattern;
    for (const char* folder : { "data", "config", "cache", "runtime", "bare" })
        fs::create_directories(workspace.root / folder);
    fs::permissions(workspace.root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(fs::path(TSR_SOURCE_DIR) / "bench/webkit/bare/index.html", workspace.root / "bare/index.html");
    fs::copy_file(fs::path(TSR_SOURCE_DIR) / "bench/webkit/page/bench.js", workspace.root / "bare/bench.js");
    workspace.barePage = workspace.root / "bare/index.html";
    workspace.bundleFull = makeBundle(workspace.root / "bundle-full", "index.html");
    workspace.bundleStartup = makeBundle(workspace.root / "bundle-startup", "index.html?mode=startup");
    return workspace;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// CPU time (user + system, all threads) of a process, in milliseconds; fields 14 and 15 of
// /proc/<pid>/stat, after the command name in brackets.
std::optional<double> cpuMilliseconds(pid_t pid, pid_t* parent = nullptr)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long long ppid = 0;
    fields >> state >> ppid;
    std::string skip;
    for (int field = 5; field < 14; ++field)
        fields >> skip;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    if (parent)
        *parent = static_cast<pid_t>(ppid);
    return (user + system) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// CPU time of the program (the UI process) and of the processes it started (the web
// content and network processes), in milliseconds.
std::pair<double, double> processTreeCpu(pid_t program)
{
    const double own = cpuMilliseconds(program).value_or(0);
    double children = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t parent = 0;
        const auto used = cpuMilliseconds(static_cast<pid_t>(std::stol(name)), &parent);
        if (used && parent == program)
            children += *used;
    }
    return { own, children };
}

std::string hostProgram = BENCH_HOST;
std::string bareProgram = BENCH_BARE;
bool bareDeferred = false;

Sample runOnce(const Workspace& workspace, Program program, bool startupOnly)
{
    ChildProcess::Options options;
    if (program == Program::Bare) {
        options.program = bareProgram;
        options.arguments = { "file://" + workspace.barePage.string() + (startupOnly ? "?mode=startup" : "") };
        if (bareDeferred)
            options.arguments.insert(options.arguments.begin(), "--deferred");
    } else {
        options.program = hostProgram;
        options.arguments = { (startupOnly ? workspace.bundleStartup : workspace.bundleFull).string(), "--headless",
            "--quit-after", "110" };
    }
    // The same environment for both: private XDG directories, no accessibility bus and no
    // session bus.
    options.environment = {
        { "XDG_DATA_HOME", (workspace.root / "data").string() },
        { "XDG_CONFIG_HOME", (workspace.root / "config").string() },
        { "XDG_CACHE_HOME", (workspace.root / "cache").string() },
        { "XDG_RUNTIME_DIR", (workspace.root / "runtime").string() },
        { "NO_AT_BRIDGE", "1" },
        { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
    };
    options.timeout = std::chrono::seconds(120);

    Sample sample;
    bool done = false;
    std::pair<double, double> cpuBeforeSequential;
    std::pair<double, double> cpuBeforeInflight;
    auto onLine = [&](ChildProcess& child, const OutputLine& line, bool isError) {
        const double sinceStart = (line.receivedMicroseconds - child.startedMicroseconds()) / 1000.0;
        std::string text = line.text;
        if (!isError && startsWith(text, "console: "))
            text = text.substr(9);
        const bool loadFinished = program == Program::Bare ? (!isError && text == "bare: load finished")
                                                           : (isError && startsWith(text, "TestProbe: page loaded "));
        if (loadFinished && !sample.loadFinishedMs)
            sample.loadFinishedMs = sinceStart;
        std::istringstream words(text);
        std::string bench;
        std::string what;
        words >> bench >> what;
        if (!isError && bench == "BENCH") {
            if (what == "ready") {
                double epochMs = 0;
                words >> epochMs;
                sample.readyMs = epochMs - child.startedMicroseconds() / 1000.0;
            } else if (what == "warm") {
                cpuBeforeSequential = processTreeCpu(child.pid());
            } else if (what == "sequential") {
                double calls = 0;
                double seconds = 0;
                words >> calls >> seconds;
                sample.sequentialPerSecond = calls / seconds;
                cpuBeforeInflight = processTreeCpu(child.pid());
                sample.sequentialUiMicroseconds = (cpuBeforeInflight.first - cpuBeforeSequential.first) * 1000 / calls;
                sample.sequentialChildrenMicroseconds
                    = (cpuBeforeInflight.second - cpuBeforeSequential.second) * 1000 / calls;
            } else if (what == "inflight") {
                double calls = 0;
                double width = 0;
                double seconds = 0;
                words >> calls >> width >> seconds;
                sample.inflightPerSecond = calls / seconds;
                const auto cpuAfter = processTreeCpu(child.pid());
                sample.inflightUiMicroseconds = (cpuAfter.first - cpuBeforeInflight.first) * 1000 / calls;
                sample.inflightChildrenMicroseconds = (cpuAfter.second - cpuBeforeInflight.second) * 1000 / calls;
            } else if (what == "done") {
                done = true;
            } else if (what == "failed") {
                sample.failure = text;
                child.kill(SIGTERM);
                return;
            }
        }
        const bool finished = sample.loadFinishedMs && sample.readyMs && (startupOnly || done);
        if (finished && !sample.peakMiB) {
            // The peak so far is the run's peak: the program is killed right after.
            if (auto peak = tsr::e2e::peakResidentKiB(child.pid()))
                sample.peakMiB = *peak / 1024.0;
            child.kill(SIGTERM);
        }
    };
    ChildProcess child(options);
    if (!child.start()) {
        sample.failure = child.error();
        return sample;
    }
    auto result = child.wait(onLine);
    if (result.timedOut)
        sample.failure = "timed out\n" + result.transcript();
    else if (!sample.readyMs || (!startupOnly && !sample.peakMiB))
        sample.failure = sample.failure.empty() ? "incomplete run\n" + result.transcript() : sample.failure;
    return sample;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> collect(const std::vector<Sample>& samples, std::optional<double> Sample::*field)
{
    std::vector<double> values;
    for (const auto& sample : samples) {
        if (sample.*field)
            values.push_back(*(sample.*field));
    }
    return values;
}

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (startsWith(line, "model name")) {
            auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string format(double value, int decimals)
{
    if (std::isnan(value))
        return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string spread(const std::vector<double>& values, int decimals)
{
    if (values.empty())
        return "";
    return " (" + format(*std::min_element(values.begin(), values.end()), decimals) + "–"
        + format(*std::max_element(values.begin(), values.end()), decimals) + ")";
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    int startupRuns = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--startup-runs" && i + 1 < argc)
            startupRuns = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--host" && i + 1 < argc)
            hostProgram = argv[++i];
        else if (argument == "--bare" && i + 1 < argc)
            bareProgram = argv[++i];
        else if (argument == "--bare-deferred")
            bareDeferred = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--startup-runs N] [--host PROGRAM] [--bare PROGRAM] [--bare-deferred]\n",
                argv[0]);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "%s: needs an X display (bench/webkit/run.sh starts one)\n", argv[0]);
        return 2;
    }

    const Workspace workspace = makeWorkspace();
    const std::string loadBefore = loadAverage();
    std::map<Program, std::vector<Sample>> full;
    std::map<Program, std::vector<Sample>> startup;
    bool failed = false;
    // Alternating the programs spreads whatever else the machine does over both.
    auto record = [&](Program program, bool startupOnly) {
        Sample sample = runOnce(workspace, program, startupOnly);
        const char* name = program == Program::Bare ? "bare" : "tessara";
        if (!sample.failure.empty()) {
            std::fprintf(stderr, "%s run failed: %s\n", name, sample.failure.c_str());
            failed = true;
            return std::optional<double>();
        }
        std::fprintf(stderr, "%-8s %s load %.1f ms, ready %.1f ms, sequential %s/s, in flight %s/s, peak %s MiB\n", name,
            startupOnly ? "start-up" : "full    ", sample.loadFinishedMs.value_or(NAN), sample.readyMs.value_or(NAN),
            format(sample.sequentialPerSecond.value_or(NAN), 0).c_str(),
            format(sample.inflightPerSecond.value_or(NAN), 0).c_str(), format(sample.peakMiB.value_or(NAN), 1).c_str());
        (startupOnly ? startup : full)[program].push_back(sample);
        return sample.sequentialPerSecond;
    };
    // Each pair of full runs is taken one right after the other, the order turning from pair
    // to pair, so neither program always runs on the heels of the other. (a) is also taken
    // within each pair: the machine's speed drifts over minutes, and a pair sees one speed.
    std::vector<double> pairedSequential;
    for (int i = 0; i < runs; ++i) {
        const bool bareFirst = i % 2 == 0;
        auto first = record(bareFirst ? Program::Bare : Program::Tessara, false);
        auto second = record(bareFirst ? Program::Tessara : Program::Bare, false);
        const auto bare = bareFirst ? first : second;
        const auto tessara = bareFirst ? second : first;
        if (bare && tessara && *bare > 0)
            pairedSequential.push_back(*tessara / *bare);
    }
    for (int i = 0; i < startupRuns; ++i) {
        record(Program::Tessara, true);
        record(Program::Bare, true);
    }

    // Start-up figures come from every run; throughput and memory from the full runs.
    auto all = [&](Program program) {
        std::vector<Sample> samples = full[program];
        samples.insert(samples.end(), startup[program].begin(), startup[program].end());
        return samples;
    };
    const auto bareSequential = collect(full[Program::Bare], &Sample::sequentialPerSecond);
    const auto tessaraSequential = collect(full[Program::Tessara], &Sample::sequentialPerSecond);
    const auto bareInflight = collect(full[Program::Bare], &Sample::inflightPerSecond);
    const auto tessaraInflight = collect(full[Program::Tessara], &Sample::inflightPerSecond);
    const auto bareLoad = collect(all(Program::Bare), &Sample::loadFinishedMs);
    const auto tessaraLoad = collect(all(Program::Tessara), &Sample::loadFinishedMs);
    const auto bareReady = collect(all(Program::Bare), &Sample::readyMs);
    const auto tessaraReady = collect(all(Program::Tessara), &Sample::readyMs);
    const auto barePeak = collect(full[Program::Bare], &Sample::peakMiB);
    const auto tessaraPeak = collect(full[Program::Tessara], &Sample::peakMiB);

    const double sequentialRatio = median(tessaraSequential) / median(bareSequential);
    const double loadRatio = median(tessaraLoad) / median(bareLoad);
    const double readyRatio = median(tessaraReady) / median(bareReady);
    const double peakDelta = median(tessaraPeak) - median(barePeak);

    std::printf("| measure | bare WebKitGTK | Tessara | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| (a) sequential round trips per second, N = 20,000 | %s%s | %s%s | %s× | ≥ 0.9× | %s |\n",
        format(median(bareSequential), 0).c_str(), spread(bareSequential, 0).c_str(),
        format(median(tessaraSequential), 0).c_str(), spread(tessaraSequential, 0).c_str(),
        format(sequentialRatio, 2).c_str(), sequentialRatio >= 0.9 ? "yes" : "no");
    std::printf("| (b) calls per second, 1,000 in flight (50,000 calls) | %s%s | %s%s | %s× | ≥ 15,000/s | %s |\n",
        format(median(bareInflight), 0).c_str(), spread(bareInflight, 0).c_str(),
        format(median(tessaraInflight), 0).c_str(), spread(tessaraInflight, 0).c_str(),
        format(median(tessaraInflight) / median(bareInflight), 2).c_str(),
        median(tessaraInflight) >= 15000 ? "yes" : "no");
    std::printf("| (c) process start → first page load finished, ms | %s%s | %s%s | %s× | ≤ 1.15× | %s |\n",
        format(median(bareLoad), 0).c_str(), spread(bareLoad, 0).c_str(), format(median(tessaraLoad), 0).c_str(),
        spread(tessaraLoad, 0).c_str(), format(loadRatio, 2).c_str(), loadRatio <= 1.15 ? "yes" : "no");
    std::printf("| (c) process start → \"deviceready\" (bare: DOMContentLoaded), ms | %s%s | %s%s | %s× | ≤ 1.15× | %s |\n",
        format(median(bareReady), 0).c_str(), spread(bareReady, 0).c_str(), format(median(tessaraReady), 0).c_str(),
        spread(tessaraReady, 0).c_str(), format(readyRatio, 2).c_str(), readyRatio <= 1.15 ? "yes" : "no");
    std::printf("| (d) peak resident memory of the UI process, MiB | %s%s | %s%s | %+.1f MiB | ≤ +25 MB | %s |\n",
        format(median(barePeak), 1).c_str(), spread(barePeak, 1).c_str(), format(median(tessaraPeak), 1).c_str(),
        spread(tessaraPeak, 1).c_str(), peakDelta, peakDelta * 1.048576 <= 25 ? "yes" : "no");
    const auto bareUi = collect(full[Program::Bare], &Sample::inflightUiMicroseconds);
    const auto bareChildren = collect(full[Program::Bare], &Sample::inflightChildrenMicroseconds);
    const auto tessaraUi = collect(full[Program::Tessara], &Sample::inflightUiMicroseconds);
    const auto tessaraChildren = collect(full[Program::Tessara], &Sample::inflightChildrenMicroseconds);
    std::printf("| CPU time per sequential call: UI process / web processes, µs | %s / %s | %s / %s | | | |\n",
        format(median(collect(full[Program::Bare], &Sample::sequentialUiMicroseconds)), 1).c_str(),
        format(median(collect(full[Program::Bare], &Sample::sequentialChildrenMicroseconds)), 1).c_str(),
        format(median(collect(full[Program::Tessara], &Sample::sequentialUiMicroseconds)), 1).c_str(),
        format(median(collect(full[Program::Tessara], &Sample::sequentialChildrenMicroseconds)), 1).c_str());
    std::printf("| CPU time per call with 1,000 in flight: UI process / web processes, µs | %s / %s | %s / %s | | | |\n",
        format(median(bareUi), 1).c_str(), format(median(bareChildren), 1).c_str(), format(median(tessaraUi), 1).c_str(),
        format(median(tessaraChildren), 1).c_str());
    std::printf("\n(a) within each pair of runs: median %s×%s.\n", format(median(pairedSequential), 2).c_str(),
        spread(pairedSequential, 2).c_str());
    std::printf("Medians of %d full runs per program (start-up: of %d runs); the range is in brackets. %ld cores, %s;"
                " load average %s before, %s after.\n",
        runs, runs + startupRuns, sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), loadBefore.c_str(),
        loadAverage().c_str());
    std::printf("WebKitGTK %s.\n", BENCH_WEBKIT_VERSION);
    if (bareDeferred)
        std::printf("The bare program answered on a later main-loop turn and asked for each evaluation's result.\n");

    std::error_code error;
    fs::remove_all(workspace.root, error);
    return failed ? 1 : 0;
}
