// The sign-in plugins in a real WebKitGTK page of the desktop program: Google's
// authorization page opens in the desktop's browser (an automated one, installed as the
// handler for "http" in the run's private XDG folders), whose redirect the desktop opens
// in the application through the handler for the reversed client id's scheme (a second
// launch that hands it to the running program over D-Bus); Apple's page opens in the
// application's sign-in window. Refresh tokens go to GNOME Keyring on a private bus and
// survive into a second run of the program.

#include "E2EHarness.h"
#include "support/MockProvider.h"
#include "support/PrivateKeyring.h"

#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

using namespace tsr::e2e;
using namespace tsr::signin_testing;
namespace fs = std::filesystem;

namespace {

const std::string kReversed = "com.googleusercontent.apps.e2e-1234";
const std::string kClientId = "e2e-1234.apps.googleusercontent.com";
const std::string kServicesId = "org.tessara.e2e.signin.web";
const std::string kReturnURL = "https://signin.example.invalid/apple/callback";

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

fs::path copySigninBundle(const E2EWorkspace& workspace, const MockProvider& google, const MockProvider& apple)
{
    const fs::path target = workspace.root() / "bundles/signin";
    fs::copy(sourceDirectory() / "tests/plugins/signin/e2e/bundle", target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/signin.js", "signin.js" },
             std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(sourceDirectory() / from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    std::string config = readFile(target / "config.xml");
    replaceAll(config, "@GOOGLE_DISCOVERY@", google.discoveryURL());
    replaceAll(config, "@APPLE_DISCOVERY@", apple.discoveryURL());
    writeFile(target / "config.xml", config);
    return target;
}

// The desktop's browser for "http" URLs in this workspace, automated: it fetches the page
// as a browser would, the user approving at once, and opens the address it is redirected
// to with the desktop's handler for that scheme. The application's desktop entry for the
// reversed client id's scheme starts the program with the URL, as an installed
// application's does.
void installBrowserAndSchemeHandler(const E2EWorkspace& workspace, const fs::path& bundle)
{
    const fs::path root = workspace.root();
    const fs::path browser = root / "automated-browser.sh";
    writeFile(browser,
        "#!/bin/sh\n"
        "echo opened >> '" + (root / "browser.log").string() + "'\n"
        "location=$(curl -s -o /dev/null -D - \"$1\" | sed -n 's/^[Ll]ocation: *//p' | tr -d '\\r')\n"
        "[ -n \"$location\" ] || exit 1\n"
        "exec gio open \"$location\"\n");
    fs::permissions(browser, fs::perms::owner_all, fs::perm_options::replace);
    writeFile(root / "data/applications/tessara-e2e-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Automated browser\nExec=" + browser.string()
            + " %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n");
    writeFile(root / "data/applications/org.tessara.e2e.signin.desktop",
        "[Desktop Entry]\nType=Application\nName=Sign-in\nExec=" + std::string(TSR_E2E_HOST) + " " + bundle.string()
            + " --headless --quit-after 30 --open-url %u\nMimeType=x-scheme-handler/" + kReversed + ";\nNoDisplay=true\n");
    std::ofstream(root / "config/mimeapps.list", std::ios::app) << "x-scheme-handler/http=tessara-e2e-browser.desktop\n"
                                                                 << "x-scheme-handler/" << kReversed << "=org.tessara.e2e.signin.desktop\n";
}

int lineCount(const fs::path& path)
{
    std::ifstream file(path);
    int count = 0;
    for (std::string line; std::getline(file, line);)
        ++count;
    return count;
}

std::vector<fs::path> filesHolding(const fs::path& directory, const std::string& text)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(directory, fs::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// Every line either run wrote, standard output and error.
void expectNoSecretInOutput(const HostRun& run, const std::set<std::string>& secrets)
{
    ASSERT_FALSE(secrets.empty());
    for (const auto* lines : { &run.result.out, &run.result.err }) {
        for (const auto& line : *lines) {
            for (const auto& secret : secrets)
                EXPECT_EQ(line.text.find(secret), std::string::npos) << "a secret in the output: " << line.text;
        }
    }
}

std::size_t colourCount(const fs::path& png)
{
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!image) {
        g_clear_error(&error);
        return 0;
    }
    std::set<std::uint32_t> colours;
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    for (int y = 0; y < gdk_pixbuf_get_height(image); y += 2) {
        for (int x = 0; x < gdk_pixbuf_get_width(image); x += 2) {
            const guchar* pixel = pixels + y * stride + x * channels;
            colours.insert((pixel[0] << 16) | (pixel[1] << 8) | pixel[2]);
        }
    }
    g_object_unref(image);
    return colours.size();
}

} // namespace

TEST(SigninEndToEnd, GoogleThroughTheBrowserAndAppleInTheSignInWindowThenARestart)
{
    E2EWorkspace workspace;
    PrivateKeyring keyring(workspace.root() / "secrets", true);
    ASSERT_TRUE(keyring.ready()) << keyring.error();
    MockProvider google(kClientId, kReversed + ":/oauth2redirect");
    MockProvider apple(kServicesId, kReturnURL);
    const fs::path bundle = copySigninBundle(workspace, google, apple);
    installBrowserAndSchemeHandler(workspace, bundle);
    const char* keptScreenshot = std::getenv("TSR_SIGNIN_SCREENSHOT");
    const fs::path screenshot = keptScreenshot ? fs::path(keptScreenshot) : workspace.root() / "sign-in-window.png";

    // First run: a fresh installation.
    writeFile(bundle / "www/phase.js", "window.PHASE = 'first';\nwindow.SCREENSHOT = " + tsr::Value(screenshot.string()).dump() + ";\n");
    HostRunOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = keyring.busAddress();
    options.quitAfterSeconds = 120;
    std::optional<HostRun> strayLaunch;
    options.onLine = [&](ChildProcess&, const OutputLine& line, bool isError) {
        if (isError || line.text != "console: STEP send a stray redirect" || strayLaunch)
            return;
        // Another program opens a redirect on the application's scheme while no sign-in runs.
        HostRunOptions stray;
        stray.environment["DBUS_SESSION_BUS_ADDRESS"] = keyring.busAddress();
        stray.arguments = { "--open-url", kReversed + ":/oauth2redirect?code=stray&state=guessed" };
        stray.quitAfterSeconds = 30;
        strayLaunch = runHost(workspace, bundle, stray);
    };
    const HostRun first = runHost(workspace, bundle, options);
    expectPagePassed(first, 10);
    if (std::getenv("TSR_SIGNIN_TRANSCRIPT"))
        std::printf("%s\n", first.transcript().c_str());
    ASSERT_TRUE(strayLaunch.has_value());
    EXPECT_TRUE(strayLaunch->exitedCleanly()) << strayLaunch->transcript();

    auto googleRecord = google.record();
    EXPECT_TRUE(googleRecord.violations.empty()) << googleRecord.violations.front();
    // Three sign-ins went through the browser: approved, cancelled, and one whose token was refused.
    EXPECT_EQ(googleRecord.authorizations.size(), 3u);
    EXPECT_EQ(lineCount(workspace.root() / "browser.log"), 3);
    for (const auto& request : googleRecord.tokenRequests)
        EXPECT_NE(fieldValue(request, "code"), "stray");
    EXPECT_EQ(googleRecord.tokenRequests.size(), 2u);
    const auto liveTokens = google.liveRefreshTokens();
    ASSERT_FALSE(liveTokens.empty());

    const auto appleRecord = apple.record();
    EXPECT_TRUE(appleRecord.violations.empty()) << appleRecord.violations.front();
    ASSERT_EQ(appleRecord.authorizations.size(), 4u);
    EXPECT_EQ(fieldValue(appleRecord.authorizations[0], "response_mode"), "form_post");
    EXPECT_EQ(fieldValue(appleRecord.authorizations[1], "response_mode"), "fragment");
    EXPECT_EQ(first.countLog("SignInWithApple signin()"), 4) << first.transcript();
    EXPECT_EQ(first.countLog(" error => The user canceled the sign-in. "), 1) << first.transcript();
    EXPECT_EQ(first.countLog("GooglePlus pluginInitizalize"), 1) << first.transcript();

    // The sign-in window was on screen with the provider's page in it.
    ASSERT_TRUE(fs::exists(screenshot)) << first.transcript();
    EXPECT_GE(colourCount(screenshot), 8u);

    // Second run of the same installation.
    writeFile(bundle / "www/phase.js", "window.PHASE = 'second';\n");
    HostRunOptions again;
    again.environment["DBUS_SESSION_BUS_ADDRESS"] = keyring.busAddress();
    const HostRun second = runHost(workspace, bundle, again);
    expectPagePassed(second, 4);
    EXPECT_EQ(lineCount(workspace.root() / "browser.log"), 3) << "the silent sign-in opened the browser";
    googleRecord = google.record();
    EXPECT_TRUE(googleRecord.violations.empty()) << googleRecord.violations.front();
    // The grant of the approved sign-in was revoked (the refused sign-in's token was never
    // the application's to keep).
    ASSERT_EQ(googleRecord.revokedTokens.size(), 1u);
    EXPECT_THAT(liveTokens, ::testing::Contains(googleRecord.revokedTokens.front()));
    EXPECT_EQ(google.liveRefreshTokens().size(), liveTokens.size() - 1);

    // Nothing secret in any line either run wrote, nor in the clear in any file.
    expectNoSecretInOutput(first, googleRecord.secrets);
    expectNoSecretInOutput(first, apple.record().secrets);
    expectNoSecretInOutput(second, googleRecord.secrets);
    for (const auto& token : liveTokens)
        EXPECT_TRUE(filesHolding(workspace.root(), token).empty()) << "a refresh token lies in the clear";
}

TEST(SigninEndToEnd, TheShowcasePageShowsTheErrorsOfABundleWithoutSettings)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.root() / "bundles/showcase";
    fs::copy(sourceDirectory() / "examples/showcase", bundle,
        fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    // The page's links to the repository's scripts become copies.
    for (const char* script : { "tessara.js", "signin.js", "file.js", "http.js" }) {
        fs::remove(bundle / "www/js" / script);
        fs::copy_file(sourceDirectory() / "js" / script, bundle / "www/js" / script);
    }
    std::string config = readFile(bundle / "config.xml");
    replaceAll(config, "<content src=\"index.html\" />", "<content src=\"signin.html\" />");
    replaceAll(config, "</widget>",
        "<feature name=\"TestProbe\"><param name=\"ios-package\" value=\"TSRTestProbe\" /></feature></widget>");
    writeFile(bundle / "config.xml", config);
    // Runs the page's demonstration at once, as "#demo" does.
    std::string page = readFile(bundle / "www/signin.html");
    const std::string demo = "location.hash === '#demo'";
    ASSERT_NE(page.find(demo), std::string::npos);
    replaceAll(page, demo, "true");
    writeFile(bundle / "www/signin.html", page);

    HostRunOptions options;
    options.quitAfterSeconds = 5;
    const HostRun run = runHost(workspace, bundle, options);
    ASSERT_TRUE(run.exitedCleanly()) << run.transcript();
    const auto console = run.console();
    EXPECT_THAT(console, ::testing::Contains("signin showcase: isAvailable: true")) << run.transcript();
    EXPECT_THAT(console, ::testing::Contains("signin showcase: login failed: Could not find REVERSED_CLIENT_ID url scheme in app .plist"))
        << run.transcript();
    EXPECT_THAT(console, ::testing::Contains(::testing::StartsWith(
                             "signin showcase: signin failed: { \"code\": \"1004\", \"error\": \"ASAUTHORIZATION_ERROR\", "
                             "\"localizedDescription\": \"Sign in with Apple is not set up for this application.\"")))
        << run.transcript();
}
