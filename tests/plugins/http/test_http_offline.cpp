// Failures that need a machine without a network: an unresolvable host and no route at
// all. Each test runs itself again inside a fresh network namespace (only a loopback
// interface, switched off unless the test needs a loopback server), so no query or packet
// can leave this machine.
#include "HttpPluginHarness.h"
#include "LoopbackServer.h"

#include "core/TSRPluginResult.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tsr;
using namespace tsr::testing;

namespace {

constexpr const char* kInsideVariable = "TSR_HTTP_TEST_INSIDE_EMPTY_NETNS";

void checkOfflineErrors()
{
    HttpPluginHarness harness;
    const auto unresolvable = harness.run("get", HttpPluginHarness::getArgs("http://unresolvable-host.invalid/", 1));
    EXPECT_EQ(unresolvable.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(unresolvable.message["status"], -3) << unresolvable.message.dump();
    EXPECT_EQ(unresolvable.message["error"], "A server with the specified hostname could not be found.");

    const auto offline = harness.run("get", HttpPluginHarness::getArgs("http://127.0.0.1:9/", 2));
    EXPECT_EQ(offline.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(offline.message["status"], -6) << offline.message.dump();
}

// Switches on the loopback interface of this process's network namespace.
bool bringLoopbackUp()
{
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    ::close(control);
    return up;
}

// A redirect to a host no name service knows: the result is the lookup's failure, not the
// redirect that led to it.
void checkRedirectToAnUnresolvableHost()
{
    ASSERT_TRUE(bringLoopbackUp());
    LoopbackServer server;
    server.installStandardRoutes();
    server.start();
    HttpPluginHarness harness;
    const auto result = harness.run("get",
        HttpPluginHarness::getArgs(server.redirectTo("http://unresolvable-host.invalid/"), 1));
    EXPECT_EQ(result.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(result.message["status"], -3) << result.message.dump();
    EXPECT_EQ(result.message["error"], "A server with the specified hostname could not be found.");
    EXPECT_FALSE(result.message.contains("url")) << result.message.dump();
    EXPECT_FALSE(result.message.contains("headers")) << result.message.dump();
}

// Runs the program with the arguments in a new network namespace; the exit status, or -1
// when it could not be run.
int runInEmptyNetworkNamespace(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "unshare", "--net" });
    // Without root a user namespace grants the right to make the network namespace.
    if (::geteuid() != 0)
        arguments.insert(arguments.begin() + 2, "--map-root-user");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "unshare", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs `check` inside a new network namespace: this test program again, with only this
// test selected.
void runOffline(const char* test, void (*check)())
{
    if (std::getenv(kInsideVariable)) {
        check();
        return;
    }
    if (runInEmptyNetworkNamespace({ "true" }) != 0)
        GTEST_SKIP() << "this machine does not allow a new network namespace";
    ::setenv(kInsideVariable, "1", 1);
    const int status = runInEmptyNetworkNamespace(
        { std::filesystem::read_symlink("/proc/self/exe").string(), std::string("--gtest_filter=") + test });
    ::unsetenv(kInsideVariable);
    EXPECT_EQ(status, 0) << "the test inside the empty network namespace failed (its output is above)";
}

} // namespace

TEST(HttpOffline, UnresolvableHostAndNoNetwork)
{
    runOffline("HttpOffline.UnresolvableHostAndNoNetwork", checkOfflineErrors);
}

TEST(HttpOffline, RedirectToAnUnresolvableHost)
{
    runOffline("HttpOffline.RedirectToAnUnresolvableHost", checkRedirectToAnUnresolvableHost);
}
