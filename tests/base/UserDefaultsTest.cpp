/*
 * Checks a key-value store that keeps its state as one JSON object on disk, mostly by comparing
 * what one instance stored with what a second instance, or a direct parse of the file, reads back.
 * Writes are expected to reach the file during setObject, since several tests read it while the
 * writing instance is still alive. Loading, and the removal of temporary files left by dead
 * processes, are expected in the constructor, so the order in which instances are created matters.
 * Two tests fork real processes because temporary file names carry their writer's process id.
 */
#include "base/UserDefaults.h"

#include "TempDirectory.h"
#include "base/LogCapture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tsr {
namespace {

using testing::TempDirectory;

// Reads raw bytes without newline translation. A file that cannot be opened gives an empty string
// rather than an error.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Looks only at the directory itself, not below it. The iterator throws if the directory does not
// exist, so callers need it to have been created first.
std::vector<std::string> temporaries(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(UserDefaults, ValuesSurviveAReload)
{
    TempDirectory directory;
    const auto file = directory.path() / "config/app/defaults.json";
    {
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.objectForKey("missing"));
        defaults.setObject("name", "Ada");
        defaults.setObject("count", 3);
        defaults.setObject("nested", Value::object({ { "list", Value::array({ 1, "two", nullptr, 2.5 }) } }));
        // Set and removed before the reload, so the removal itself has to reach the disk and not
        // just the memory of this instance.
        defaults.setObject("gone", true);
        defaults.removeObject("gone");
        defaults.setObject("name", "Grace");
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.stringForKey("name"), "Grace");
    EXPECT_EQ(reloaded.objectForKey("count"), Value(3));
    // A number is converted when asked for as a string, while the object under "nested" has no
    // string form and gives nothing.
    EXPECT_EQ(reloaded.stringForKey("count"), "3");
    EXPECT_EQ(reloaded.objectForKey("nested"), Value::object({ { "list", Value::array({ 1, "two", nullptr, 2.5 }) } }));
    EXPECT_FALSE(reloaded.objectForKey("gone"));
    EXPECT_FALSE(reloaded.stringForKey("nested"));
    EXPECT_TRUE(temporaries(file.parent_path()).empty());
}

TEST(UserDefaults, MissingOrBrokenFileStartsEmpty)
{
    TempDirectory directory;
    // Nothing at all, a cut-off object, two valid JSON texts that are not objects, and bytes that
    // are not UTF-8. Parsing alone is therefore not enough: the top level must be an object.
    for (const char* contents : { "", "{\"a\":", "[1,2]", "\"text\"", "\xff\xfe" }) {
        const auto file = directory.write("defaults.json", contents);
        // Has to exist before the store, because the message is logged while the constructor loads
        // the file.
        LogCapture log;
        UserDefaults defaults(file);
        EXPECT_EQ(log.lines(), std::vector<std::string> { "UserDefaults: ignoring unreadable file " + file.string() });
        EXPECT_FALSE(defaults.objectForKey("a")) << contents;
        defaults.setObject("a", 1);
        EXPECT_EQ(Value::parse(readText(file)), Value::object({ { "a", 1 } }));
        std::filesystem::remove(file);
    }
}

TEST(UserDefaults, LeftoverTemporaryFilesNeverReplaceTheGoodFile)
{
    TempDirectory directory;
    const auto file = directory.path() / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.setObject("kept", "yes");
    }
    // A writer that died half-way (its process no longer exists) and one that is still
    // running (this process's parent, which certainly lives) each left a partial file.
    std::string deadPid;
    {
        // The child leaves through _exit so that it runs none of the exit handlers or buffer
        // flushes inherited from the test process.
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        // Until it is reaped, an exited child remains a zombie whose process id still counts as
        // existing.
        waitpid(child, nullptr, 0);
        deadPid = std::to_string(child);
    }
    // The name is the target's name, ".tmp-", the writer's process id, "-" and a number. The
    // content says "no" where the good file says "yes", so adopting the leftover would show.
    const auto dead = directory.write("defaults.json.tmp-" + deadPid + "-7", "{\"kept\":\"no\",\"par");
    const auto live = directory.write("defaults.json.tmp-" + std::to_string(getppid()) + "-0", "{\"kept\":");

    UserDefaults defaults(file);
    EXPECT_EQ(defaults.stringForKey("kept"), "yes");
    // Checked before this instance writes anything, so construction alone must have removed the
    // file.
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
    defaults.setObject("more", 1);
    EXPECT_EQ(Value::parse(readText(file)), Value::object({ { "kept", "yes" }, { "more", 1 } }));
    EXPECT_EQ(readText(live), "{\"kept\":");
}

// Kills a writer at random moments: the file on disk is always a complete earlier state.
TEST(UserDefaults, KillDuringWritesLeavesACompleteFile)
{
    TempDirectory directory;
    const auto file = directory.path() / "defaults.json";
    // The fixed seed repeats the same delays on each run; where a kill lands still depends on
    // scheduling.
    std::mt19937 random(9);
    long lastSeen = -1;
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            UserDefaults defaults(file);
            // Continues from the saved counter, or from 0 without one, so the counter can only
            // grow across rounds.
            long counter = defaults.objectForKey("counter").value_or(Value(0)).get<long>();
            for (;;) {
                ++counter;
                // Large enough that a write takes a while; its size tells which state it is.
                defaults.setObject("payload", std::string(20000 + static_cast<std::size_t>(counter % 5000), 'x'));
                defaults.setObject("counter", counter);
            }
        }
        // Waits 5 to 44 ms. SIGKILL cannot be caught, so the writer gets no chance to finish or
        // tidy up.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
        kill(child, SIGKILL);
        // Once this returns the writer is gone, so the file can no longer change while it is read
        // below.
        waitpid(child, nullptr, 0);

        // A writer killed before its first save completed leaves no file, which is a valid
        // outcome.
        if (!std::filesystem::exists(file))
            continue;
        // With exceptions off, broken text gives a discarded value, which is not an object and
        // fails the assertion below.
        const Value saved = Value::parse(readText(file), nullptr, false);
        ASSERT_TRUE(saved.is_object()) << "round " << round;
        if (!saved.contains("counter"))
            continue;
        // With counter 7 saved, the payload is 20007 long, or 20008 if the kill came between the
        // two writes of the next step.
        const long counter = saved["counter"].get<long>();
        const auto payload = saved["payload"].get<std::string>().size();
        // The payload is written before the counter, so it belongs to this counter or the next.
        EXPECT_TRUE(payload == 20000 + static_cast<std::size_t>(counter % 5000)
            || payload == 20000 + static_cast<std::size_t>((counter + 1) % 5000));
        // Equality is allowed because a round can be killed before it saves a new counter.
        EXPECT_GE(counter, lastSeen);
        lastSeen = counter;
    }
    // Guards against a run in which no round ever saved a counter and the checks above were
    // skipped.
    EXPECT_GT(lastSeen, 0);
    UserDefaults survivor(file);
    EXPECT_EQ(survivor.objectForKey("counter"), Value(lastSeen));
    // Every killed writer's temporary file is gone once a new instance has started.
    EXPECT_TRUE(temporaries(directory.path()).empty());
}

TEST(UserDefaults, ConcurrentWritersLoseNothing)
{
    TempDirectory directory;
    const auto file = directory.path() / "defaults.json";
    {
        // Four threads share this instance and write 25 distinct keys each. If one save overwrote
        // another with an older state, some of the 100 keys would be missing after the reload.
        UserDefaults defaults(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i)
                    defaults.setObject("k" + std::to_string(t) + "-" + std::to_string(i), i);
            });
        for (auto& thread : threads)
            thread.join();
    }
    UserDefaults reloaded(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reloaded.objectForKey("k" + std::to_string(t) + "-" + std::to_string(i)), Value(i));
}

TEST(UserDefaults, ValuesJsonCannotHoldAreRefused)
{
    TempDirectory directory;
    const auto file = directory.path() / "defaults.json";
    UserDefaults defaults(file);
    defaults.setObject("good", 1);
    LogCapture log;
    // Bytes have no JSON form. The refusal must leave both the memory and the file as they were,
    // with only the earlier key.
    defaults.setObject("bytes", makeBytes({ 1, 2 }));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "UserDefaults: value for key bytes cannot be stored" });
    EXPECT_FALSE(defaults.objectForKey("bytes"));
    EXPECT_EQ(Value::parse(readText(file)), Value::object({ { "good", 1 } }));
}

TEST(UserDefaults, StandardIsSettable)
{
    TempDirectory directory;
    UserDefaults defaults(directory.path() / "d.json");
    UserDefaults::setStandard(&defaults);
    EXPECT_EQ(&UserDefaults::standard(), &defaults);
    // The store lives on this test's stack, so the shared pointer must be cleared before it goes
    // out of scope.
    UserDefaults::setStandard(nullptr);
}

} // namespace
} // namespace tsr
