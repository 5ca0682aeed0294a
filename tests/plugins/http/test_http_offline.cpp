// Failures that need a machine without a network: an unresolvable host and no route at
// all. The test runs itself again inside a fresh network namespace (only a loopback
// interface, switched off), so no query or packet can leave this machine.
#include "HttpPluginHarness.h"

#include "core/TSRPluginResult.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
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

} // namespace

TEST(HttpOffline, UnresolvableHostAndNoNetwork)
{
    if (std::getenv(kInsideVariable)) {
        checkOfflineErrors();
        return;
    }
    if (runInEmptyNetworkNamespace({ "true" }) != 0)
        GTEST_SKIP() << "this machine does not allow a new network namespace";
    ::setenv(kInsideVariable, "1", 1);
    const int status = runInEmptyNetworkNamespace(
        { std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=HttpOffline.UnresolvableHostAndNoNetwork" });
    ::unsetenv(kInsideVariable);
    EXPECT_EQ(status, 0) << "the test inside the empty network namespace failed (its output is above)";
}
