// Sequential GETs from a real page (WebKitGTK, js/http.js, the bridge, the plugin) next to
// the same requests made directly with libcurl in this program, against one loopback
// server. The page also times the bridge alone (one empty round trip per call), which
// bounds what any plugin can reach from a page.
//
// Usage: bench_http_page [--gets N] [--rounds N]
#include "E2EHarness.h"
#include "LoopbackServer.h"
#include "bench/http/LibcurlFloor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fstream>

using namespace tsr;
using tsr::bench::libcurlSequentialGets;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
    tsr::testing::LoopbackServer server;
    server.server().Get("/small", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"id":1,"name":"small","ok":true})", "application/octet-stream");
    });
    server.start();
    const std::string base = server.url("");

    std::vector<double> floors, pages, bridges;
    libcurlSequentialGets(base + "/small", 20);
    for (int round = 0; round < rounds; ++round) {
        floors.push_back(libcurlSequentialGets(base + "/small", gets));
        const auto page = runPage(base, gets);
        if (page.getSeconds <= 0)
            return 1;
        pages.push_back(page.getSeconds);
        bridges.push_back(page.bridgeSeconds);
    }
    const double floorRate = gets / median(floors);
    const double pageRate = gets / median(pages);
    const double bridgeRate = gets / median(bridges);
    std::printf("HTTP plugin from a page (median of %d rounds, loopback server)\n\n", rounds);
    std::printf("%-46s %10.0f r/s\n", (std::to_string(gets) + " sequential GETs, libcurl (floor)").c_str(), floorRate);
    std::printf("%-46s %10.0f r/s   ratio %.2f   target 0.8x: %s\n", (std::to_string(gets) + " sequential GETs from the page").c_str(),
        pageRate, pageRate / floorRate, pageRate / floorRate >= 0.8 ? "met" : "MISSED");
    std::printf("%-46s %10.0f r/s   (the bridge alone: empty round trips)\n", (std::to_string(gets) + " bridge round trips from the page").c_str(),
        bridgeRate);
    return 0;
}
