// The file plugin's page benchmark: byte buffers written and read back through tessara/file
// (js/file.js) in a real WebKitGTK page of the file end-to-end program, timed in the page,
// next to the floor in the same run: the same bytes written and read by plain C++ in this
// process, in the same kind of folder. Also the native peak memory of a 64 MB write and read.
// Prints a Markdown table of medians and ratios.
//
//   bench_file_page [--runs N]
//
// Needs an X display (run it under xvfb-run -a).
#include "E2EHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

using namespace tsr::e2e;
namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<char> payload(std::size_t size)
{
    std::vector<char> bytes(size);
    std::uint32_t state = 11;
    for (std::size_t i = 0; i < size; i += 4) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state & 255);
    }
    return bytes;
}

// One write of the bytes to a new file and one read of it back, in milliseconds.
double plainWriteThenRead(const fs::path& path, const std::vector<char>& bytes)
{
    const auto started = std::chrono::steady_clock::now();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<char> back(bytes.size());
    {
        std::ifstream in(path, std::ios::binary);
        in.read(back.data(), static_cast<std::streamsize>(back.size()));
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (std::memcmp(back.data(), bytes.data(), bytes.size()) != 0)
        std::fprintf(stderr, "the plain read differs\n");
    return elapsed;
}

std::string format(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    E2EWorkspace workspace;
    const fs::path bundle = workspace.root() / "bundles/file-page";
    fs::copy(fs::path(TSR_SOURCE_DIR) / "bench/file/page/bundle", bundle, fs::copy_options::recursive);
    fs::create_directories(bundle / "www/js");
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/file.js", "file.js" },
             std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(fs::path(TSR_SOURCE_DIR) / from, bundle / "www/js" / to);
    {
        // The number of runs goes to the page in its address.
        std::ifstream in(bundle / "config.xml");
        std::stringstream text;
        text << in.rdbuf();
        const std::string config = std::regex_replace(text.str(), std::regex("src=\"index.html\""),
            "src=\"index.html?runs=" + std::to_string(runs) + "\"");
        std::ofstream(bundle / "config.xml") << config;
    }

    HostRunOptions options;
    options.quitAfterSeconds = 1200;
    const HostRun run = runHost(workspace, bundle, options);
    std::map<long long, std::vector<double>> pageTimes;
    std::map<std::string, std::vector<double>> memory;
    bool done = false;
    static const std::regex writeRead(R"(^BENCH writeread (\d+) ([0-9.]+)$)");
    static const std::regex memoryLine(R"(^BENCH memory (write|read) (\d+) ([0-9.e+-]+)$)");
    for (const auto& line : run.console()) {
        std::smatch match;
        if (std::regex_match(line, match, writeRead))
            pageTimes[std::stoll(match[1])].push_back(std::stod(match[2]));
        else if (std::regex_match(line, match, memoryLine))
            memory[match[1]].push_back(std::stod(match[3]));
        else if (line.rfind("FAIL ", 0) == 0)
            std::fprintf(stderr, "%s\n", line.c_str());
        else if (line.rfind("DONE 2 passed, 0 failed", 0) == 0)
            done = true;
    }
    if (!done || pageTimes.empty()) {
        std::fprintf(stderr, "the page did not finish:\n%s\n", run.transcript().c_str());
        return 1;
    }

    // The floor, in the same run, in a folder of the same workspace.
    const fs::path floorDirectory = workspace.root() / "floor";
    fs::create_directories(floorDirectory);
    std::printf("| case | page through tessara/file (median ms) | plain C++ floor (median ms) | ratio |\n|---|---|---|---|\n");
    for (const auto& [size, times] : pageTimes) {
        const auto bytes = payload(static_cast<std::size_t>(size));
        for (int i = 0; i < 3; ++i)
            plainWriteThenRead(floorDirectory / "plain.bin", bytes);
        std::vector<double> floor;
        // As the page does: small sizes as the mean of 10 in a row.
        const int inRow = size < (4 << 20) ? 10 : 1;
        for (int i = 0; i < runs; ++i) {
            double total = 0;
            for (int j = 0; j < inRow; ++j)
                total += plainWriteThenRead(floorDirectory / "plain.bin", bytes);
            floor.push_back(total / inRow);
        }
        const double page = median(times);
        const double plain = median(floor);
        std::printf("| write then read %lld MB (%zu runs; page min %s, max %s) | %s | %s | %s× |\n", size >> 20, times.size(),
            format(*std::min_element(times.begin(), times.end()), 2).c_str(),
            format(*std::max_element(times.begin(), times.end()), 2).c_str(), format(page, 2).c_str(),
            format(plain, 2).c_str(), format(page / plain, 2).c_str());
    }
    std::printf("\n| native peak memory growth, 64 MB | first run MB | × payload |\n|---|---|---|\n");
    for (const auto& [kind, values] : memory) {
        // The first run is the one in a fresh program; later ones reuse memory the first left
        // resident, so they are shown for the record.
        std::string all;
        for (double value : values)
            all += (all.empty() ? "" : ", ") + format(value / (1 << 20), 1);
        std::printf("| one %s through tessara/file (runs: %s MB) | %s | %s× |\n", kind.c_str(), all.c_str(),
            format(values.front() / (1 << 20), 1).c_str(), format(values.front() / (64.0 * (1 << 20)), 2).c_str());
    }
    return 0;
}
