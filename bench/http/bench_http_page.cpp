// Sequential GETs against their yardsticks, all in one run on one loopback server:
//
//   from a page     1,000 GETs from a real page (WebKitGTK, js/http.js, the bridge, the
//                   plugin) vs. 1,000 empty bridge round trips from the same page, timed
//                   in alternating blocks; target: at least 0.9x (the request adds at
//                   most a tenth to the bridge's own round trip);
//   bridge core     1,000 GETs through the bridge core without a page (command array in,
//                   callback script out) vs. the same GETs made directly with libcurl;
//                   target: at least 0.8x.
//
// Each round measures every case and its yardstick back to back and gives one ratio per
// pair; the figures are the medians of those ratios, with their spread.
//
// Each round also makes the GETs with libcurl alone on socket events (no bridge, no page),
// to show how much of the page's round trip the request itself takes.
//
// Usage: bench_http_page [--gets N] [--rounds N]
#include "E2EHarness.h"
#include "bench/http/LibcurlFloor.h"
#include "bench/http/PluginBench.h"
#include "bench/http/SmallAnswerServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fstream>

using namespace tsr;
using tsr::bench::libcurlEventDrivenGets;
using tsr::bench::libcurlSequentialGets;
using tsr::bench::pluginSequentialGets;
namespace fs = std::filesystem;

namespace {

struct PageTimes {
    double bridgeSeconds = -1;
    double getSeconds = -1;
};

PageTimes runPage(const std::string& base, int count)
{
    e2e::E2EWorkspace workspace;
    const fs::path target = workspace.root() / "bundles" / "http";
    fs::copy(e2e::sourceDirectory() / "tests/plugins/http/e2e/bundle", target, fs::copy_options::recursive);
    fs::create_directories(target / "www/js");
    fs::copy_file(e2e::sourceDirectory() / "js/tessara.js", target / "www/js/tessara.js");
    fs::copy_file(e2e::sourceDirectory() / "js/http.js", target / "www/js/http.js");
    fs::copy_file(e2e::sourceDirectory() / "tests/e2e/bundles/common/e2e.js", target / "www/js/e2e.js");
    std::ofstream(target / "www/setup.js") << "window.HTTP_E2E = { mode: 'bench', benchCount: " << count << ", http: '" << base
                                           << "' };\n";
    e2e::HostRunOptions options;
    options.quitAfterSeconds = 300;
    const auto run = e2e::runHost(workspace, target, options);
    PageTimes times;
    for (const auto& line : run.console()) {
        char kind[16] = {};
        int n = 0;
        double ms = 0;
        if (std::sscanf(line.c_str(), "BENCH %15s %d %lf", kind, &n, &ms) == 3) {
            if (!std::strcmp(kind, "bridge"))
                times.bridgeSeconds = ms / 1000;
            else if (!std::strcmp(kind, "gets"))
                times.getSeconds = ms / 1000;
        }
    }
    if (times.getSeconds < 0)
        std::fprintf(stderr, "the page did not report its timings:\n%s\n", run.transcript().c_str());
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Pairs {
    // Seconds of the case and of its yardstick, round by round.
    std::vector<double> subject, yardstick;

    void add(double subjectSeconds, double yardstickSeconds)
    {
        subject.push_back(subjectSeconds);
        yardstick.push_back(yardstickSeconds);
    }
    // Throughput ratios (case over yardstick) of each round.
    std::vector<double> ratios() const
    {
        std::vector<double> made;
        for (std::size_t i = 0; i < subject.size(); ++i)
            made.push_back(yardstick[i] / subject[i]);
        return made;
    }
};

void printRow(const std::string& name, int gets, const Pairs& pairs, const std::string& yardstickName, double target)
{
    const auto ratios = pairs.ratios();
    const double ratio = median(ratios);
    std::printf("%-40s %7.0f r/s   %-28s %7.0f r/s   %.2f (%.2f-%.2f)   %.1fx %s\n", name.c_str(), gets / median(pairs.subject),
        yardstickName.c_str(), gets / median(pairs.yardstick), ratio, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), target, ratio >= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    int gets = 1000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--gets"))
            gets = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    tsr::bench::SmallAnswerServer server;
    const std::string base = server.url("");
    const std::string loadBefore = loadAverage();

    Pairs page, core;
    std::vector<double> exchanges;
    libcurlSequentialGets(base + "/small", 20);
    pluginSequentialGets(base + "/small", 20);
    for (int round = 0; round < rounds; ++round) {
        const double floor = libcurlSequentialGets(base + "/small", gets);
        core.add(pluginSequentialGets(base + "/small", gets), floor);
        exchanges.push_back(libcurlEventDrivenGets(base + "/small", gets));
        const auto times = runPage(base, gets);
        if (times.getSeconds <= 0 || times.bridgeSeconds <= 0)
            return 1;
        page.add(times.getSeconds, times.bridgeSeconds);
    }
    std::printf("Sequential GETs against their yardsticks (%d rounds, loopback server; load average %s before, %s after)\n\n",
        rounds, loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-40s %11s   %-28s %11s   %-16s %s\n", "case", "rate", "yardstick", "rate", "ratio (min-max)", "target");
    const std::string n = std::to_string(gets);
    printRow(n + " GETs from a page", gets, page, "the page's empty round trips", 0.9);
    printRow(n + " GETs, bridge core (no page)", gets, core, "libcurl", 0.8);
    // The request on its own, without the bridge, the plugin or the page: what a GET from
    // the page cannot do without, against the round trip that carries it.
    const double roundTripMicros = median(page.yardstick) / gets * 1e6;
    const double exchangeMicros = median(exchanges) / gets * 1e6;
    std::printf("\nthe page's empty round trip: %.0f µs; the request alone (libcurl on socket events, no bridge): %.0f µs;\n"
                "a GET from the page can reach at most %.2f of the round trips even if the bridge, the plugin and the page\n"
                "spent nothing on it\n",
        roundTripMicros, exchangeMicros, roundTripMicros / (roundTripMicros + exchangeMicros));
    return 0;
}
