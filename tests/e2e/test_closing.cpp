// Ending the application from outside: its window closed by the window manager, SIGTERM and
// SIGINT. The page hears "resign" and "pause" and has the time to save (local storage, a
// plugin's background write, and what it does once the plugin has answered); then the
// plugins' termination hooks run and the temporary folder is emptied. Each run prints what
// the run before it saved.

#include "E2EHarness.h"
#include "WindowManager.h"

#include "base/GObjectPtr.h"
#include "base/Owned.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <gio/gio.h>
#include <regex>

namespace tsr::e2e {

namespace {

namespace fs = std::filesystem;

// Runs the closing bundle and ends it with `end` once its page is ready; returns the run and
// the token the page saves under.
struct ClosingRun {
    HostRun run;
    std::string token;
    std::string previous;
    std::string endError;
};

ClosingRun runAndEnd(const E2EWorkspace& workspace, const fs::path& bundle,
    const std::function<bool(ChildProcess&, std::string&)>& end)
{
    ClosingRun result;
    bool ended = false;
    HostRunOptions options;
    options.onLine = [&](ChildProcess& child, const OutputLine& line, bool isError) {
        if (isError || ended || line.text != "console: STEP ready")
            return;
        ended = true;
        if (!end(child, result.endError))
            child.kill(SIGKILL);
    };
    result.run = runHost(workspace, bundle, options);
    for (const auto& line : result.run.console()) {
        if (line.rfind("TOKEN ", 0) == 0)
            result.token = line.substr(6);
        if (line.rfind("PREVIOUS ", 0) == 0)
            result.previous = line.substr(9);
    }
    return result;
}

std::vector<std::string> events(const HostRun& run)
{
    std::vector<std::string> found;
    for (const auto& line : run.console()) {
        if (line.rfind("EVENT ", 0) == 0)
            found.push_back(line.substr(6));
    }
    return found;
}

fs::path temporaryFolder(const E2EWorkspace& workspace)
{
    return workspace.root() / "runtime" / "org.tessara.e2e.closing-tmp";
}

// What a run must show when it was ended from outside: the events in order, the save done
// before the end, the plugins' hook, an empty temporary folder and a clean exit.
void expectEndedWell(const ClosingRun& ended, const E2EWorkspace& workspace)
{
    ASSERT_TRUE(ended.endError.empty()) << ended.endError << "\n" << ended.run.transcript();
    EXPECT_TRUE(ended.run.exitedCleanly()) << ended.run.transcript();
    ASSERT_FALSE(ended.token.empty()) << ended.run.transcript();
    // An active window goes: "resign", then "pause", once.
    const auto seen = events(ended.run);
    ASSERT_GE(seen.size(), 2u) << ended.run.transcript();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()), (std::vector<std::string> { "resign", "pause" }))
        << ended.run.transcript();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "pause"), 1) << ended.run.transcript();
    // The plugin's answer reached the page, which saved again, all before the end.
    EXPECT_THAT(ended.run.console(), ::testing::Contains("SAVED " + ended.token)) << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("TSREcho: onAppTerminate"), 1) << ended.run.transcript();
    std::error_code error;
    EXPECT_FALSE(fs::exists(temporaryFolder(workspace) / "leftover.txt", error)) << ended.run.transcript();
}

// A GNOME session manager (python3-dbusmock with tests/e2e/mocks/gnome_session.py) on a
// private session bus; ended with the test.
class SessionManagerMock {
public:
    explicit SessionManagerMock(const std::string& address)
    {
        m_connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        ChildProcess::Options options;
        options.program = "/usr/bin/python3";
        options.arguments = { "-m", "dbusmock", "--template", (sourceDirectory() / "tests/e2e/mocks/gnome_session.py").string() };
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = address;
        options.timeout = std::chrono::minutes(10);
        m_mock = std::make_unique<ChildProcess>(options);
        if (!m_mock->start())
            return;
        for (int attempt = 0; attempt < 1000 && m_connection && !running(); ++attempt)
            ::usleep(10000);
    }
    ~SessionManagerMock()
    {
        if (m_mock && m_mock->pid() > 0) {
            m_mock->kill(SIGTERM);
            m_mock->wait();
        }
    }
    SessionManagerMock(const SessionManagerMock&) = delete;
    SessionManagerMock& operator=(const SessionManagerMock&) = delete;

    bool running() const
    {
        GVariantPtr reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.gnome.SessionManager")));
        gboolean owned = FALSE;
        if (reply)
            g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    // The client the application registered as; empty when it did not.
    std::string clientOf(const std::string& applicationId) const
    {
        GVariantPtr reply(call("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.freedesktop.DBus.Mock", "ClientOf",
            g_variant_new("(s)", applicationId.c_str())));
        const gchar* path = nullptr;
        if (reply)
            g_variant_get(reply.get(), "(&o)", &path);
        return path && std::strcmp(path, "/") != 0 ? std::string(path) : std::string();
    }

    // Asks every registered client to end, as at logout.
    void endSession() const
    {
        call("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.freedesktop.DBus.Mock", "EndSession", nullptr);
    }

    // The ok flags of a client's EndSessionResponse calls.
    std::vector<bool> responses(const std::string& client) const
    {
        std::vector<bool> found;
        GVariantPtr reply(call("org.gnome.SessionManager", client.c_str(), "org.freedesktop.DBus.Mock", "GetMethodCalls",
            g_variant_new("(s)", "EndSessionResponse")));
        if (!reply)
            return found;
        GVariantPtr calls(g_variant_get_child_value(reply.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(calls.get()); ++i) {
            GVariantPtr one(g_variant_get_child_value(calls.get(), i));
            GVariantPtr arguments(g_variant_get_child_value(one.get(), 1));
            GVariantPtr first(g_variant_get_child_value(arguments.get(), 0));
            GVariantPtr value(g_variant_get_variant(first.get()));
            found.push_back(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get()));
        }
        return found;
    }

private:
    GVariantPtr call(const char* name, const char* path, const char* interface, const char* method, GVariant* parameters) const
    {
        if (!m_connection)
            return GVariantPtr();
        return GVariantPtr(g_dbus_connection_call_sync(m_connection.get(), name, path, interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr));
    }

    GObjectPtr<GDBusConnection> m_connection;
    std::unique_ptr<ChildProcess> m_mock;
};

std::string savedBy(const std::string& token)
{
    return "saved=" + token + " confirmed=" + token + " document=" + token;
}

} // namespace

TEST(E2EClosing, ThePageSavesBeforeTheApplicationEnds)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("closing");

    // The window manager closes the window.
    const ClosingRun closed = runAndEnd(workspace, bundle,
        [](ChildProcess& child, std::string& error) { return closeWindowOfProcess(child.pid(), error); });
    EXPECT_EQ(closed.previous, "saved=null confirmed=null document=null") << closed.run.transcript();
    expectEndedWell(closed, workspace);

    // A service manager stops it.
    const ClosingRun terminated = runAndEnd(workspace, bundle, [](ChildProcess& child, std::string&) {
        return ::kill(child.pid(), SIGTERM) == 0;
    });
    EXPECT_EQ(terminated.previous, savedBy(closed.token)) << terminated.run.transcript();
    expectEndedWell(terminated, workspace);
    EXPECT_EQ(terminated.run.countLog("Termination requested by a signal: the application ends"), 1);

    // An interrupt sent to the program (kill -INT).
    const ClosingRun interrupted = runAndEnd(workspace, bundle, [](ChildProcess& child, std::string&) {
        return ::kill(child.pid(), SIGINT) == 0;
    });
    EXPECT_EQ(interrupted.previous, savedBy(terminated.token)) << interrupted.run.transcript();
    expectEndedWell(interrupted, workspace);
}

// Logging out of a desktop with a session manager: the manager asks its clients to end
// (QueryEndSession, then EndSession) before anything is signalled, and the page hears
// "resign" and "pause" and saves as when its window is closed.
TEST(E2EClosing, TheSessionManagerEndsTheSession)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("closing");
    SessionBus bus(workspace);
    ASSERT_FALSE(bus.address().empty());
    SessionManagerMock sessionManager(bus.address());
    ASSERT_TRUE(sessionManager.running());

    HostRunOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    ClosingRun ended;
    std::string client;
    options.onLine = [&](ChildProcess&, const OutputLine& line, bool isError) {
        if (isError || !client.empty() || line.text != "console: STEP ready")
            return;
        client = sessionManager.clientOf("org.tessara.e2e.closing");
        if (client.empty())
            ended.endError = "the application did not register with the session manager";
        else
            sessionManager.endSession();
    };
    ended.run = runHost(workspace, bundle, options);
    for (const auto& line : ended.run.console()) {
        if (line.rfind("TOKEN ", 0) == 0)
            ended.token = line.substr(6);
    }
    expectEndedWell(ended, workspace);
    EXPECT_EQ(ended.run.countLogPrefix("Termination requested by a signal"), 0) << ended.run.transcript();
    // It told the session manager that it may end.
    const auto responses = sessionManager.responses(client);
    ASSERT_FALSE(responses.empty());
    EXPECT_TRUE(std::all_of(responses.begin(), responses.end(), [](bool ok) { return ok; }));
}

// The end of a session: every process of the user gets SIGTERM at once, the page's web
// process too. The page cannot save any more; the application still ends at once and
// cleanly, without loading the page again on its way out.
TEST(E2EClosing, TheWholeSessionEnding)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("closing");
    const ClosingRun ended = runAndEnd(workspace, bundle, [](ChildProcess& child, std::string&) {
        child.kill(SIGTERM); // the program's whole process group
        return true;
    });
    EXPECT_TRUE(ended.run.exitedCleanly()) << ended.run.transcript();
    const auto console = ended.run.console();
    EXPECT_EQ(std::count(console.begin(), console.end(), "STEP ready"), 1) << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("The page's process ended while the application ends; the page is not loaded again"), 1)
        << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("TSREcho: onAppTerminate"), 1) << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("A second termination request arrived: ending without waiting for the page"), 0)
        << ended.run.transcript();
}

} // namespace tsr::e2e
