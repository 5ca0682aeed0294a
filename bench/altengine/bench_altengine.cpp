// Loads one page, 500 small scripts and one 20 MB script, from the alternate engine's page
// scheme (answered by LUXAssetHandler) and as file URLs, in alternating rounds in one
// run, each load in a fresh web view. Prints the median of each and their ratio.
//
//   bench_altengine [ROUNDS]
//
// Runs on the current display, or on a private Xvfb when there is none.

#include "base/Dispatcher.h"
#include "base/Url.h"
#include "host/ConsoleForwarder.h"
#include "host/HeadlessDisplay.h"
#include "host/alt-engine/LUXAssetHandler.h"
#include "platform/PlatformApplication.h"
#include "platform/PlatformWebView.h"
#include "platform/PlatformWindow.h"
#include "platform/gtk/GtkPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tsr;
namespace fs = std::filesystem;

namespace {

// The page compares its own counter with this number, so a single script that fails to run makes
// the load count as incomplete.
constexpr int kSmallFiles = 500;
constexpr std::size_t kBigScriptBytes = 20 * 1024 * 1024;

// Each small script bumps a counter when it runs. Plain scripts run in document order, so the
// inline script at the end sees the final count and reports through the console, which is the
// signal Bench waits for.
void writePage(const fs::path& www)
{
    fs::create_directories(www / "s");
    std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>bench</title>\n";
    for (int i = 0; i < kSmallFiles; ++i) {
        std::ofstream(www / "s" / (std::to_string(i) + ".js"))
            << "window.loaded = (window.loaded || 0) + 1; window.sum = (window.sum || 0) + " << i << ";\n";
        html += "<script src='s/" + std::to_string(i) + ".js'></script>\n";
    }
    {
        std::ofstream big(www / "big.js", std::ios::binary);
        const std::string head = "window.big = '";
        const std::string tail = "';\n";
        big << head;
        const std::string line(1024, 'x');
        // Head and tail are counted in advance so that the file comes out at exactly
        // kBigScriptBytes. They take 17 bytes, then 20479 lines of 1024 fit, and 1007 filler bytes
        // make up the 20971520.
        std::size_t written = head.size() + tail.size();
        while (written + line.size() <= kBigScriptBytes) {
            big << line;
            written += line.size();
        }
        big << std::string(kBigScriptBytes - written, 'y') << tail;
    }
    html += "<script src='big.js'></script>\n";
    html += "<script>console.log(window.loaded === " + std::to_string(kSmallFiles)
        + " && window.big.length > 20000000 ? 'LOADED' : 'INCOMPLETE ' + window.loaded);</script>\n";
    html += "</head><body>bench</body></html>\n";
    std::ofstream(www / "index.html") << html;
}

// Sorts its own copy, so the caller's values keep their order. There must be at least one value;
// an even count gives the mean of the middle two, so four values use indexes 1 and 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs as a chain of callbacks: next() starts one load, the page's console message ends it and
// records the time, and a queued call to next() starts the following one. The chain ends with
// quit(), either after the last load or at the first failure.
class Bench final : public PlatformApplicationDelegate, public PlatformWebViewDelegate {
public:
    Bench(PlatformApplication& application, fs::path www, int rounds)
        : m_application(application)
        , m_www(std::move(www))
        , m_rounds(rounds)
        , m_handler(m_www.string(), "lumen")
    {
    }

    // The view holds a pointer to this object as its delegate, so the link is cut before the
    // members go away.
    ~Bench() override { closeView(); }

    // One window serves the whole run; only the web view inside it is replaced.
    void applicationDidFinishLaunching() override
    {
        m_window = m_application.createWindow();
        m_window->setDefaultSize(800, 600);
        m_window->show();
        next();
    }

    void didReceiveScriptMessage(PlatformWebView&, const std::string& handlerName, Value body) override
    {
        if (handlerName != ConsoleForwarder::kHandlerName)
            return;
        const std::string text = ConsoleForwarder::messageText(body);
        // Any other console text, including a message the page did not mean as a result, ends the
        // run as a failure.
        if (text != "LOADED") {
            std::fprintf(stderr, "bench_altengine: the page did not load completely: %s\n", text.c_str());
            m_failed = true;
            m_application.quit(1);
            return;
        }
        // The span reaches from just before the load request to the arrival of the message, so it
        // includes delivering that message, equally for both kinds.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
        // The first round of each kind warms the web process and the file cache.
        if (m_load >= 2)
            (m_scheme ? m_schemeTimes : m_fileTimes).push_back(ms);
        ++m_load;
        // Queued instead of called directly, because next() destroys the very web view whose
        // callback is still running.
        Dispatcher::shared().dispatchMain([this] { next(); });
    }

    void didFailNavigation(PlatformWebView&, const std::string& message, bool) override
    {
        std::fprintf(stderr, "bench_altengine: the page did not load: %s\n", message.c_str());
        // Besides the exit status, this flag keeps main from printing a report on partial data.
        m_failed = true;
        m_application.quit(1);
    }

    void startSchemeTask(PlatformWebView&, const std::shared_ptr<TSRSchemeTask>& task) override
    {
        m_handler.startURLSchemeTask(task);
    }

    bool failed() const { return m_failed; }

    void report() const
    {
        // median and min_element both need at least one value.
        if (m_fileTimes.empty() || m_schemeTimes.empty())
            return;
        const double file = median(m_fileTimes);
        const double scheme = median(m_schemeTimes);
        std::printf("page: %d small scripts + one %zu-byte script, %zu measured loads of each kind\n", kSmallFiles,
            kBigScriptBytes, m_fileTimes.size());
        std::printf("file URLs          median %8.1f ms (min %.1f, max %.1f)\n", file,
            *std::min_element(m_fileTimes.begin(), m_fileTimes.end()),
            *std::max_element(m_fileTimes.begin(), m_fileTimes.end()));
        std::printf("lumen://localhost  median %8.1f ms (min %.1f, max %.1f)\n", scheme,
            *std::min_element(m_schemeTimes.begin(), m_schemeTimes.end()),
            *std::max_element(m_schemeTimes.begin(), m_schemeTimes.end()));
        // Above 1 the scheme is slower than file URLs; 1.20 means 20 percent more time.
        std::printf("ratio (scheme / file) %.2f, target at most 1.20\n", scheme / file);
    }

private:
    // The window has only a plain pointer to the view, so it must let go before the view is
    // destroyed. Also works before the first load, when there is no view yet.
    void closeView()
    {
        if (m_window)
            m_window->setContentView(nullptr);
        if (m_webView)
            m_webView->setDelegate(nullptr);
        m_webView.reset();
    }

    void next()
    {
        closeView();
        // One extra pair is added for warming up: 7 rounds make 16 loads, of which 14 are
        // measured.
        if (m_load >= 2 * (m_rounds + 1)) {
            m_application.quit(0);
            return;
        }
        // Even loads use file URLs and odd ones the scheme, so slow drift of the machine affects
        // both kinds.
        m_scheme = m_load % 2 == 1;
        // Both kinds get the same configuration, scheme included, so that they differ only in
        // where the page comes from.
        PlatformWebViewConfiguration configuration;
        configuration.scriptMessageHandlers.push_back(ConsoleForwarder::kHandlerName);
        configuration.userScripts.push_back(ConsoleForwarder::userScript());
        configuration.uriSchemes.push_back("lumen");
        m_webView = m_application.createWebView(configuration);
        m_webView->setDelegate(this);
        m_window->setContentView(m_webView.get());
        // Taken after the view has been created and placed, which keeps that cost out of the
        // measurement.
        m_started = std::chrono::steady_clock::now();
        if (m_scheme)
            m_webView->loadRequest(TSRURLRequest::withURL(*Url::parse("lumen://localhost/")));
        else
            m_webView->loadFileURL(Url::fileUrl((m_www / "index.html").string()), Url::fileUrl(m_www.string() + "/"));
    }

    PlatformApplication& m_application;
    fs::path m_www;
    int m_rounds;
    LUXAssetHandler m_handler;
    std::unique_ptr<PlatformWindow> m_window;
    std::unique_ptr<PlatformWebView> m_webView;
    int m_load = 0;
    bool m_scheme = false;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_started;
    std::vector<double> m_fileTimes;
    std::vector<double> m_schemeTimes;
};

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Declared before the application so that it is destroyed after it; a private display has to
    // last as long as the windows on it.
    std::unique_ptr<HeadlessDisplay> display;
    if (!std::getenv("DISPLAY")) {
        std::string error;
        display = HeadlessDisplay::start(error);
        if (!display) {
            std::fprintf(stderr, "bench_altengine: no display: %s\n", error.c_str());
            return 2;
        }
    }
    // These must be set before GTK starts. The first turns off its accessibility bridge unless the
    // user has already chosen a value; the second keeps a session bus from being looked for or
    // launched when none is configured.
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    std::random_device random;
    // The random suffix keeps simultaneous runs out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("tsr-bench-altengine-" + std::to_string(random()));
    writePage(root / "www");

    GLibDispatcher dispatcher;
    Dispatcher::setShared(&dispatcher);
    PlatformApplicationOptions options;
    options.unique = false;
    auto application = gtk::createApplication(options);
    int status = 0;
    {
        // The inner scope ends Bench, with its window and view, before the application that
        // created them is reset.
        Bench bench(*application, root / "www", rounds);
        status = application->run(bench, { argv[0] });
        if (!bench.failed())
            bench.report();
    }
    application.reset();
    // The shared pointer refers to a local object, so it is cleared before that object goes out of
    // scope.
    Dispatcher::setShared(nullptr);
    std::error_code error;
    // With an error code, a folder that cannot be deleted neither throws nor changes the exit
    // status.
    fs::remove_all(root, error);
    return status;
}
