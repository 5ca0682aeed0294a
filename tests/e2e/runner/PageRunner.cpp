// Runs one page in a WebKitGTK window that has no bridge: the only script message handler
// is the one that forwards the page's console to standard output ("console: <text>"). Pages
// that test the page-side bridge script play the native side themselves and need exactly
// that. The run ends when the page writes its "DONE <passed> passed, <failed> failed" line
// (exit status 0 when nothing failed, 1 otherwise), or after the timeout (exit status 3).
//
//   tessara-e2e-page PAGE_FILE [--timeout SECONDS]

#include "base/Dispatcher.h"
#include "base/Url.h"
#include "host/ConsoleForwarder.h"
#include "platform/PlatformApplication.h"
#include "platform/PlatformWebView.h"
#include "platform/gtk/GtkPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

using namespace tsr;

namespace {

// Kept apart from 0 and 1, which report the page's result, and from 2, which main returns for bad
// arguments.
constexpr int kExitTimedOut = 3;

// Receives both the application's launch call and the web view's messages. It owns the window and
// the web view but only refers to the application, which must outlive it.
class PageRunner final : public PlatformApplicationDelegate, public PlatformWebViewDelegate {
public:
    PageRunner(PlatformApplication& application, Url page)
        : m_application(application)
        , m_page(std::move(page))
    {
    }

    // Members are destroyed in reverse order, the web view before the window. The window therefore
    // has to let go of its content first, and the web view must not call a delegate that is going
    // away.
    ~PageRunner() override
    {
        if (m_webView)
            m_webView->setDelegate(nullptr);
        if (m_window)
            m_window->setContentView(nullptr);
    }

    void applicationDidFinishLaunching() override
    {
        PlatformWebViewConfiguration configuration;
        configuration.scriptMessageHandlers.push_back(ConsoleForwarder::kHandlerName);
        configuration.userScripts.push_back(ConsoleForwarder::userScript());
        m_webView = m_application.createWebView(configuration);
        // Set before the page is loaded, so that its first messages and a failed load reach this
        // object.
        m_webView->setDelegate(this);
        m_window = m_application.createWindow();
        m_window->setTitle("tessara-e2e-page");
        m_window->setDefaultSize(800, 600);
        m_window->setContentView(m_webView.get());
        m_window->show();
        m_webView->loadFileURL(m_page, m_page);
    }

    void didReceiveScriptMessage(PlatformWebView&, const std::string& handlerName, Value body) override
    {
        if (handlerName != ConsoleForwarder::kHandlerName)
            return;
        // Written before the line is examined, so the DONE line itself is in the output when the
        // run ends.
        ConsoleForwarder::write(body);
        static const std::regex done(R"(^DONE (\d+) passed, (\d+) failed$)");
        std::smatch match;
        const std::string text = ConsoleForwarder::messageText(body);
        // "DONE 12 passed, 0 failed" gives 0 and "DONE 12 passed, 1 failed" gives 1. "DONE 0
        // passed, 0 failed" also gives 1, so a page that ran no tests does not count as a success.
        if (std::regex_match(text, match, done))
            m_application.quit(match[2] == "0" && match[1] != "0" ? 0 : 1);
    }

    void didFailNavigation(PlatformWebView&, const std::string& message, bool) override
    {
        std::fprintf(stderr, "tessara-e2e-page: the page did not load: %s\n", message.c_str());
        // Ends the run at once, since a page that did not load would otherwise use up the whole
        // timeout.
        m_application.quit(1);
    }

private:
    PlatformApplication& m_application;
    Url m_page;
    std::unique_ptr<PlatformWindow> m_window;
    std::unique_ptr<PlatformWebView> m_webView;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--timeout")) {
        std::fprintf(stderr, "usage: %s PAGE_FILE [--timeout SECONDS]\n", argv[0]);
        return 2;
    }
    std::error_code error;
    const auto page = std::filesystem::absolute(argv[1], error);
    if (error || !std::filesystem::is_regular_file(page, error)) {
        std::fprintf(stderr, "%s: no page at '%s'\n", argv[0], argv[1]);
        return 2;
    }
    // atof gives 0 for text that is not a number, which makes the timeout due at once. Fractions
    // count: 0.5 becomes 500 milliseconds.
    const double timeoutSeconds = argc == 4 ? std::atof(argv[3]) : 60.0;

    // The environment is prepared before GTK starts and reads it. The last argument 0 keeps a
    // value the caller has already set.
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    GLibDispatcher dispatcher;
    // The shared pointer does not own the dispatcher, so it is cleared at the end, before this
    // local goes out of scope.
    Dispatcher::setShared(&dispatcher);
    PlatformApplicationOptions options;
    options.unique = false;
    auto application = gtk::createApplication(options);

    int status = 0;
    {
        // The inner block destroys the runner, with its window and web view, before the
        // application they came from is reset.
        PageRunner runner(*application, Url::fileUrl(page.string()));
        bool timedOut = false;
        dispatcher.dispatchMainAfter(std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000)),
            [&application, &timedOut] {
                timedOut = true;
                std::fprintf(stderr, "tessara-e2e-page: no DONE line before the timeout\n");
                application->quit(kExitTimedOut);
            });
        status = application->run(runner, { argv[0] });
        // The flag has the last word, so a timeout reports its own status whatever run returned.
        if (timedOut)
            status = kExitTimedOut;
    }
    application.reset();
    Dispatcher::setShared(nullptr);
    return status;
}
