// The HTTP plugin against its floors, all in one run on a loopback server:
//
//   sequential GETs  the plugin through the bridge (command array in, callback script out,
//                    fake web view) vs. the same requests made directly with libcurl;
//   256 MB download  the plugin's downloadFile vs. the curl command line writing the same
//                    file; the process's peak memory while the plugin downloads.
//
// Beside the GETs it measures what their ratio is made of: the same GETs made with libcurl's
// two interfaces for event loops (no bridge), and empty calls through the bridge core.
//
// Targets: at least 0.8x the floors' throughput; download peak memory under 64 MB.
// Usage: bench_http [--gets N] [--megabytes N] [--rounds N]
#include "base/Dispatcher.h"
#include "bench/http/LibcurlFloor.h"
#include "bench/http/SmallAnswerServer.h"
#include "bench/http/PluginBench.h"
#include "core/TSRPluginResult.h"

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tsr;
using tsr::bench::dispatcher;
using tsr::bench::libcurlEventDrivenGets;
using tsr::bench::libcurlPerformDrivenGets;
using tsr::bench::libcurlSequentialGets;
using tsr::bench::PluginBench;
using tsr::bench::pluginEmptyCalls;
using tsr::bench::pluginSequentialGets;
using tsr::bench::SmallAnswerServer;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Peak resident memory since the last reset, in bytes.
long long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

long long residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class Server {
public:
    Server()
    {
        m_chunk.resize(1 << 20);
        for (std::size_t i = 0; i < m_chunk.size(); ++i)
            m_chunk[i] = static_cast<char>(i * 7);
    }
    ~Server()
    {
        m_stopping = true;
        m_bulkThread.join();
        ::close(m_bulkListener);
    }
    // Every path answers the same small JSON body.
    std::string url(const std::string& path) const { return m_small.url(path); }
    // Serves any GET with `size` bytes, written in 1 MB blocks straight from memory, so the
    // server is never what limits a download.
    std::string bulkUrl(std::uint64_t size) const
    {
        return "http://127.0.0.1:" + std::to_string(m_bulkPort) + "/bulk?size=" + std::to_string(size);
    }
    void startBulk()
    {
        m_bulkListener = tsr::bench::listenOnLoopback(m_bulkPort);
        m_bulkThread = std::thread([this] { serveBulk(); });
    }

private:
    void serveBulk()
    {
        while (!m_stopping) {
            pollfd waiting { m_bulkListener, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_bulkListener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = ::read(client, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            const auto sizeAt = request.find("size=");
            const std::uint64_t size = sizeAt == std::string::npos ? 0 : std::stoull(request.substr(sizeAt + 5));
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
            bool ok = ::write(client, head.data(), head.size()) == static_cast<ssize_t>(head.size());
            for (std::uint64_t sent = 0; ok && sent < size;) {
                const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(m_chunk.size(), size - sent));
                const ssize_t count = ::write(client, m_chunk.data(), block);
                ok = count > 0;
                sent += ok ? static_cast<std::uint64_t>(count) : 0;
            }
            ::close(client);
        }
    }

    SmallAnswerServer m_small;
    std::string m_chunk;
    int m_bulkListener = -1;
    int m_bulkPort = 0;
    std::thread m_bulkThread;
    std::atomic<bool> m_stopping { false };
};


double curlCommandLineDownload(const std::string& url, const std::string& path)
{
    std::vector<std::string> arguments = { "curl", "--silent", "--show-error", "--fail", "--output", path, url };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "the curl command line is missing\n");
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double elapsed = seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

struct PluginDownload {
    double seconds = -1;
    long long peakBytes = -1;
    long long baselineBytes = -1;
};

PluginDownload pluginDownload(const std::string& url, const std::string& path)
{
    PluginBench bench;
    PluginDownload result;
    result.baselineBytes = residentBytes();
    resetPeakResident();
    const auto start = Clock::now();
    const bool ok = bench.call("downloadFile", Value::array({ url, Value::object(), path, 60, 60, true, 1 }));
    result.seconds = ok ? seconds(Clock::now() - start) : -1;
    result.peakBytes = peakResidentBytes();
    return result;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv)
{
    int gets = 1000;
    long long megabytes = 256;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--gets"))
            gets = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--megabytes"))
            megabytes = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    dispatcher();
    Server server;
    server.startBulk();
    const auto directory = std::filesystem::temp_directory_path() / ("tsr-bench-http-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const std::string smallUrl = server.url("/small");
    const std::string bigUrl = server.bulkUrl(static_cast<std::uint64_t>(megabytes) << 20);

    // Warm both paths once (connections, code pages, the system trust store stays unused).
    libcurlSequentialGets(smallUrl, 20);
    pluginSequentialGets(smallUrl, 20);

    std::vector<double> floorGets, eventGets, performGets, pluginGets, emptyCalls, floorDownloads, pluginDownloads;
    long long peak = 0, baseline = 0;
    for (int round = 0; round < rounds; ++round) {
        floorGets.push_back(libcurlSequentialGets(smallUrl, gets));
        eventGets.push_back(libcurlEventDrivenGets(smallUrl, gets));
        performGets.push_back(libcurlPerformDrivenGets(smallUrl, gets));
        pluginGets.push_back(pluginSequentialGets(smallUrl, gets));
        emptyCalls.push_back(pluginEmptyCalls(gets));
        floorDownloads.push_back(curlCommandLineDownload(bigUrl, (directory / "floor.bin").string()));
        std::filesystem::remove(directory / "floor.bin");
        const auto download = pluginDownload(bigUrl, (directory / "plugin.bin").string());
        pluginDownloads.push_back(download.seconds);
        if (std::filesystem::file_size(directory / "plugin.bin") != static_cast<std::uintmax_t>(megabytes << 20))
            std::fprintf(stderr, "the plugin's download has the wrong size\n");
        std::filesystem::remove(directory / "plugin.bin");
        peak = std::max(peak, download.peakBytes);
        baseline = download.baselineBytes;
    }
    std::filesystem::remove_all(directory);

    const double floorGetRate = gets / median(floorGets);
    const double pluginGetRate = gets / median(pluginGets);
    const double floorMBs = megabytes / median(floorDownloads);
    const double pluginMBs = megabytes / median(pluginDownloads);
    const double getRatio = pluginGetRate / floorGetRate;
    const double downloadRatio = pluginMBs / floorMBs;
    const double peakMB = peak / 1048576.0;

    std::printf("HTTP plugin benchmarks (median of %d rounds, loopback server)\n\n", rounds);
    std::printf("%-44s %14s %14s %8s  %s\n", "case", "floor", "plugin", "ratio", "target 0.8x");
    std::printf("%-44s %10.0f r/s %10.0f r/s %8.2f  %s\n", (std::to_string(gets) + " sequential GETs (floor: libcurl)").c_str(),
        floorGetRate, pluginGetRate, getRatio, verdict(getRatio >= 0.8));
    // What the floor's ratio is made of: libcurl driven by an event loop, without the
    // bridge, and the bridge without a request.
    const double floorMicros = median(floorGets) / gets * 1e6;
    const double eventMicros = median(eventGets) / gets * 1e6;
    const double performMicros = median(performGets) / gets * 1e6;
    const double pluginMicros = median(pluginGets) / gets * 1e6;
    const double emptyMicros = median(emptyCalls) / gets * 1e6;
    std::printf("  per GET: libcurl %.1f µs; on socket events (curl_multi_socket_action) %.1f µs, %.2f of the floor;\n"
                "  on curl_multi_perform and curl_multi_fdset %.1f µs, %.2f; the plugin %.1f µs; an empty bridge call %.1f µs.\n"
                "  With the bridge's empty call, the best a GET can reach: %.2f on socket events, %.2f on curl_multi_perform.\n",
        floorMicros, eventMicros, floorMicros / eventMicros, performMicros, floorMicros / performMicros, pluginMicros, emptyMicros,
        floorMicros / (eventMicros + emptyMicros), floorMicros / (performMicros + emptyMicros));
    std::printf("%-44s %9.0f MB/s %9.0f MB/s %8.2f  %s\n",
        (std::to_string(megabytes) + " MB download to a file (floor: curl CLI)").c_str(), floorMBs, pluginMBs, downloadRatio,
        verdict(downloadRatio >= 0.8));
    std::printf("\npeak resident memory of the whole process during the download: %.1f MB (before it: %.1f MB)  target < 64 MB: %s\n",
        peakMB, baseline / 1048576.0, verdict(peakMB < 64));
    return 0;
}
