// The in-app browser and the browser sheet end to end: a real page in the real program
// opens sites of a loopback HTTP server started here, in real windows under the X server;
// a probe plugin sees and drives the windows, and takes screenshots of the toolbar layouts.
#include "E2EHarness.h"
#include "LoopbackServer.h"
#include "base/Value.h"

#include <fstream>
#include <gmock/gmock.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tsr::e2e;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// Holds one example of each way to navigate: a link within the site, a mailto link, a link to a
// new window, a subframe and a form sent by POST.
constexpr const char* kPageOne = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Page One</title></head>
<body><h1>Page One</h1>
<p><a id="next" href="/page2.html">Page two</a> <a id="mail" href="mailto:someone@example.org">Write</a>
<a id="popup" href="/popup.html" target="_blank">Pop up</a></p>
<iframe src="/frame.html" width="200" height="60"></iframe>
<form id="form" method="post" action="/posted.html"><input name="field" value="1"></form>
</body></html>)";

// The heading touches the upper edge and the footer is fixed to the lower one, so a screenshot
// shows whether a bar covers part of the page.
constexpr const char* kLayoutPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Layout</title>
<style>html, body { margin: 0; height: 100%; } body { background: linear-gradient(#fff3e0, #ffcc80);
font: 20px sans-serif; } h1 { margin: 0; padding: 16px; background: #e65100; color: white; }
p { padding: 0 16px; } footer { position: fixed; bottom: 0; left: 0; right: 0; padding: 8px 16px;
background: #4e342e; color: white; }</style></head>
<body><h1>Top of the page</h1><p>The web view fills what the bars leave.</p><footer>Bottom of the page</footer></body></html>)";

// Posts three answers for the callback id in its query: a well-formed one, one without `d` and one
// whose `d` is a number. The counter goes up after each post, so it reaches 3 only if none of them
// threw.
constexpr const char* kForger = R"(<!DOCTYPE html><html><head><title>Forger</title></head><body>A foreign site.<script>
var id = new URLSearchParams(location.search).get('id');
var handler = webkit.messageHandlers.tessara_iab;
window.forgeries = 0;
handler.postMessage({ id: id, d: '["forged"]' }); window.forgeries++;
handler.postMessage({ id: id }); window.forgeries++;
handler.postMessage({ id: id, d: 5 }); window.forgeries++;
</script></body></html>)";

std::string page(const std::string& title)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + title
        + "</body></html>";
}

// The sites the browsers visit; it writes down the cookies each visit of /echo-cookie sent.
class BrowsedSite {
public:
    // The routes are set before the server starts, so the first request already finds them.
    // Handlers run on the server's threads while the test reads from its own, which is why the
    // cookie map is reached under the mutex.
    BrowsedSite()
    {
        auto& http = m_server.server();
        http.Get("/page1.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(kPageOne, "text/html"); });
        http.Get("/page2.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(page("Page Two"), "text/html"); });
        http.Get("/frame.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(page("frame"), "text/html"); });
        http.Get("/popup.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(page("Popup"), "text/html"); });
        http.Post("/posted.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(page("Posted"), "text/html"); });
        http.Get("/layout.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(kLayoutPage, "text/html"); });
        http.Get("/forger.html", [](const httplib::Request&, httplib::Response& r) { r.set_content(kForger, "text/html"); });
        http.Get("/inject.js", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("window.injectedFile = true;", "text/javascript");
        });
        http.Get("/inject.css", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("body { background-color: rgb(4, 5, 6); }", "text/css");
        });
        http.Get("/setcookie", [](const httplib::Request& request, httplib::Response& r) {
            // With `name=sheetcookie&persist=1` the header is "sheetcookie=1; Path=/;
            // Max-Age=86400". Without Max-Age it is a session cookie, which is not meant to
            // survive the end of the program.
            std::string cookie = request.get_param_value("name") + "=1; Path=/";
            if (request.has_param("persist"))
                cookie += "; Max-Age=86400";
            r.set_header("Set-Cookie", cookie);
            r.set_content(page("Cookie set"), "text/html");
        });
        http.Get("/echo-cookie", [this](const httplib::Request& request, httplib::Response& r) {
            // A visit without cookies records empty text, which stays distinct from no visit at
            // all. A later visit with the same `who` replaces the earlier record.
            const std::string cookies = request.get_header_value("Cookie");
            {
                std::lock_guard lock(m_mutex);
                m_cookies[request.get_param_value("who")] = cookies;
            }
            r.set_content(page("Cookies: " + cookies), "text/html");
        });
        http.Get("/cookies", [this](const httplib::Request& request, httplib::Response& r) {
            // The header lets a page of another origin read this answer. The body is the cookies
            // as a JSON string, or null as long as that visitor has not been seen.
            r.set_header("Access-Control-Allow-Origin", "*");
            const auto cookies = recorded(request.get_param_value("who"));
            r.set_content(cookies ? tsr::Value(*cookies).dump() : "null", "application/json");
        });
        m_server.start();
    }

    std::string base() const { return m_server.url(""); }
    std::optional<std::string> recorded(const std::string& who)
    {
        // Returns a copy made under the lock, so the caller can use it while requests go on
        // changing the map.
        std::lock_guard lock(m_mutex);
        const auto found = m_cookies.find(who);
        return found == m_cookies.end() ? std::nullopt : std::optional(found->second);
    }

private:
    LoopbackServer m_server;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_cookies;
};

// A loopback port nobody listens on: taken from the system, then let go.
int closedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system to pick a free one; getsockname then reads back
    // the one that bind was given.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// Copies the bundle with the page scripts it loads and writes its setup.js.
fs::path prepareBundle(const E2EWorkspace& workspace, const std::string& setup)
{
    const fs::path target = workspace.root() / "bundles" / "browser";
    // The second run prepares the same folder again, so existing files must be overwritten;
    // without that option the copy would throw.
    fs::copy(sourceDirectory() / "tests/plugins/inappbrowser/e2e/bundle", target,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    for (const char* script : { "js/tessara.js", "js/inappbrowser.js", "js/safariview.js" })
        fs::copy_file(sourceDirectory() / script, target / "www/js" / fs::path(script).filename(),
            fs::copy_options::overwrite_existing);
    fs::copy_file(sourceDirectory() / "tests/e2e/bundles/common/e2e.js", target / "www/js/e2e.js",
        fs::copy_options::overwrite_existing);
    // The file is truncated first, so the settings of the second run fully replace those of the
    // first.
    writeFile(target / "www/setup.js", setup);
    return target;
}

// The workspace's recording handler answers "mailto" URLs as well as "tel" ones.
void recordMailtoToo(const E2EWorkspace& workspace)
{
    // %u passes the URL to the script as its argument, and NoDisplay keeps the entry out of menus
    // while it can still handle the scheme.
    writeFile(workspace.root() / "data/applications/tessara-e2e-mail.desktop",
        "[Desktop Entry]\nType=Application\nName=Tessara end-to-end mail\nExec=" + (workspace.root() / "record-open.sh").string()
            + " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
    // Appending keeps the associations already in the file; the new line falls into whichever
    // section comes last there.
    std::ofstream(workspace.root() / "config/mimeapps.list", std::ios::app)
        << "x-scheme-handler/mailto=tessara-e2e-mail.desktop\n";
}

// Builds a script that sets one global object for the page to read. The values go between single
// quotes unescaped, so neither the address nor the path may contain a quote or a backslash.
std::string setupScript(const BrowsedSite& site, const fs::path& screens, bool secondRun)
{
    return "window.BROWSER_E2E = { base: '" + site.base() + "', screens: '" + screens.string()
        + "', displayName: 'Browser Test', unreachable: 'http://127.0.0.1:" + std::to_string(closedPort())
        + "/unreachable', secondRun: " + (secondRun ? "true" : "false") + " };\n";
}

// Runs the program twice over one workspace and one site. The first run goes through the steps and
// leaves its screenshots and cookies behind; the second sees just what was stored on disk. The
// site has to outlive both, because its record of cookies is read at the end.
TEST(BrowserEndToEnd, InAppBrowserAndSheetFromARealPage)
{
    BrowsedSite site;
    E2EWorkspace workspace;
    recordMailtoToo(workspace);
    const fs::path screens = workspace.root() / "screens";
    // Saving a screenshot does not create folders, so this one must exist before the page asks for
    // the first picture.
    fs::create_directories(screens);

    HostRunOptions options;
    options.quitAfterSeconds = 240;
    const HostRun run = runHost(workspace, prepareBundle(workspace, setupScript(site, screens, false)), options);
    expectPagePassed(run, 17);

    // The mailto link went to the desktop's handler, once.
    EXPECT_THAT(workspace.openedURLs(), ::testing::ElementsAre("OPENED mailto:someone@example.org")) << run.transcript();

    // The forged answers of the browsed page were each dropped with a line.
    std::string heldId;
    for (const auto& line : run.console()) {
        // The prefix is 11 characters long, so "STEP FORGE Abc1" would leave "Abc1". Should
        // several lines match, the last one counts.
        if (line.rfind("STEP FORGE ", 0) == 0)
            heldId = line.substr(11);
    }
    // With an empty id the log prefix below would name no callback, so the test stops here.
    ASSERT_FALSE(heldId.empty()) << run.transcript();
    // Three lines for the three posts of kForger. The well-formed one is dropped too, so it is the
    // id that decides and not the form of the answer.
    EXPECT_EQ(run.countLogPrefix("InAppBrowser: dropped an answer from the browsed page for \"" + heldId + "\""), 3)
        << run.transcript();

    // Screenshots of every toolbar layout and the sheet, kept in the build tree to look at.
    const fs::path kept = fs::path(TSR_BUILD_DIR) / "tests/plugins/inappbrowser/screens";
    fs::create_directories(kept);
    for (const char* name : { "inappbrowser-default", "inappbrowser-left-to-right", "inappbrowser-no-navigation",
             "inappbrowser-no-navigation-left-to-right", "inappbrowser-top-colours-caption", "inappbrowser-no-location",
             "inappbrowser-no-toolbar", "inappbrowser-alert", "safariview" }) {
        const fs::path shot = screens / (std::string(name) + ".png");
        // Stops at a missing picture, since reading its size or copying it would throw.
        ASSERT_TRUE(fs::exists(shot)) << name << "\n" << run.transcript();
        // The size tells an empty or cut-off file from a picture; what the picture shows is left
        // to the eye.
        EXPECT_GT(fs::file_size(shot), 1000u) << name;
        fs::copy_file(shot, kept / shot.filename(), fs::copy_options::overwrite_existing);
    }

    // The sheet's website data lives under the application's own data folder.
    const fs::path sheetData = workspace.root() / "data/org.tessara.e2e.browser/Library/SafariView";
    EXPECT_TRUE(fs::exists(sheetData / "cookies.sqlite")) << run.transcript();

    // A second run of the application: the sheet still has the cookie it stored.
    const HostRun again = runHost(workspace, prepareBundle(workspace, setupScript(site, screens, true)), options);
    // The workspace is the same, so the program finds the data folder of the first run, while the
    // new setup.js tells the page that this is the second.
    expectPagePassed(again, 1);
    const auto cookies = site.recorded("sheet-again");
    ASSERT_TRUE(cookies);
    // The persistent cookie has survived the restart. The one from the in-app browser must be
    // absent, as the sheet keeps its data apart.
    EXPECT_THAT(*cookies, ::testing::HasSubstr("sheetcookie=1"));
    EXPECT_THAT(*cookies, ::testing::Not(::testing::HasSubstr("iabcookie")));
}

} // namespace
