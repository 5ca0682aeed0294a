/*
 * Exercises the command queue from batch text to plugin call: parsing, order, time-sliced passes,
 * and what is logged when something fails. Batches are enqueued as JSON and run by
 * executePending(), which may stop early and leave the rest to the main loop, so longer tests wait
 * with runUntil() rather than check at once. The scripted plugin records the arguments of each
 * call as JSON, and onRun lets a test make the action slow, throwing or reentrant. Other tests
 * skip the batch and hand a single command to executeMessage() or execute().
 */
#include "ScriptedHostTest.h"

#include "base/LogCapture.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

class CommandQueueTest : public ScriptedHostTest {
protected:
    TSRCommandQueue& queue() { return *host->commandQueue(); }

    // Gives every command its own number as both id and argument: batchOf(10, 1) is
    // [["id10","Scripted","run",[10]]]. The number shows up again in the recorded calls, so order
    // and repeats are easy to see.
    static std::string batchOf(int first, int count, const std::string& action = "run")
    {
        Value batch = Value::array();
        for (int i = first; i < first + count; ++i)
            batch.push_back(commandArray("id" + std::to_string(i), "Scripted", action, Value::array({ i })));
        return batch.dump();
    }

    // The counterpart of batchOf() with the same numbers: expectedCalls(0, 2) is "[0]" and "[1]",
    // the argument arrays as the plugin records them.
    std::vector<std::string> expectedCalls(int first, int count)
    {
        std::vector<std::string> calls;
        for (int i = first; i < first + count; ++i)
            calls.push_back("[" + std::to_string(i) + "]");
        return calls;
    }
};

} // namespace

TEST_F(CommandQueueTest, BatchRunsInOrder)
{
    queue().enqueueCommandBatch(batchOf(0, 5));
    queue().executePending();
    EXPECT_EQ(plugin->calls, expectedCalls(0, 5));
    // The flag must be down again after a pass, because a later executePending() would otherwise
    // take itself for a nested call and return.
    EXPECT_FALSE(queue().currentlyExecuting());
}

TEST_F(CommandQueueTest, ExecutePendingFromInsideAnActionReturnsAndTheOuterPassContinues)
{
    int nestedCalls = 0;
    plugin->onRun = [&](ScriptedPlugin&, const TSRInvokedUrlCommand& command) {
        if (command.argumentAtIndex(0) == 0) {
            EXPECT_TRUE(queue().currentlyExecuting());
            // Queued while command 0 is still running, so it lands behind command 1. The outer
            // pass then gives 0, 1, 10.
            queue().enqueueCommandBatch(batchOf(10, 1));
            queue().executePending();
            ++nestedCalls;
            // The nested call ran nothing: only this command has been seen.
            EXPECT_EQ(plugin->calls.size(), 1u);
        }
    };
    queue().enqueueCommandBatch(batchOf(0, 2));
    queue().executePending();
    EXPECT_EQ(nestedCalls, 1);
    EXPECT_EQ(plugin->calls, (std::vector<std::string> { "[0]", "[1]", "[10]" }));
}

TEST_F(CommandQueueTest, SlowActionsAreSpreadOverSeveralPassesInOrderAndOnce)
{
    // Twelve actions of at least 3 ms need 36 ms or more, which is too long for one pass.
    plugin->onRun = [](ScriptedPlugin&, const TSRInvokedUrlCommand&) { std::this_thread::sleep_for(3ms); };
    LogCapture log;
    queue().enqueueCommandBatch(batchOf(0, 12));
    queue().executePending();
    // The first pass gave the main loop back once its time slice was used up.
    EXPECT_LT(plugin->calls.size(), 12u);
    EXPECT_GE(plugin->calls.size(), 1u);
    ASSERT_TRUE(testDispatcher().runUntil([&] { return plugin->calls.size() >= 12; }, 5s));
    // Runs whatever is still queued after the twelfth call, so a leftover pass that repeated a
    // command would show in the exact comparison below.
    testDispatcher().drain();
    EXPECT_EQ(plugin->calls, expectedCalls(0, 12));
}

TEST_F(CommandQueueTest, LargeBatchParsedInBackgroundKeepsItsPlace)
{
    // Batch A is long enough to be parsed off the main thread; B is short and parsed at once.
    std::string batchA = batchOf(0, 200);
    // Guards the premise: if the limit were raised above this batch's size, both batches would be
    // parsed at once and the test would prove nothing about order.
    ASSERT_GE(batchA.size(), TSRCommandQueue::kMainThreadParseLimit);
    queue().enqueueCommandBatch(batchA);
    queue().enqueueCommandBatch(batchOf(1000, 2));
    queue().executePending();
    // B may be parsed long before A is ready, yet it must wait its turn. 202 is the 200 commands
    // of A and the 2 of B.
    ASSERT_TRUE(testDispatcher().runUntil([&] { return plugin->calls.size() >= 202; }, 5s));
    auto expected = expectedCalls(0, 200);
    expected.push_back("[1000]");
    expected.push_back("[1001]");
    EXPECT_EQ(plugin->calls, expected);
}

TEST_F(CommandQueueTest, BrokenBatchesAreDroppedWithoutStallingTheQueue)
{
    std::string bigJunk(5000, '[');
    // Covers text that is no JSON, JSON that is no array, arrays cut short, and empty arrays. The
    // two long entries repeat the unclosed and the empty array at some 5000 characters.
    const std::string cases[] = { "not json", "[]", R"({"a":1})", "[1,2", bigJunk, "[" + std::string(5000, ' ') + "]" };
    for (const auto& text : cases) {
        LogCapture log;
        queue().enqueueCommandBatch(text);
        // A good batch right behind the broken one. It can run only if the broken batch gave up
        // its place in the queue.
        queue().enqueueCommandBatch(batchOf(0, 1));
        queue().executePending();
        ASSERT_TRUE(testDispatcher().runUntil([&] { return plugin->calls.size() == 1; }, 5s)) << text.substr(0, 20);
        EXPECT_EQ(log.lines().size(), 1u) << text.substr(0, 20);
        // The wait above looks for exactly one call, so calls must not add up from case to case.
        plugin->calls.clear();
    }
}

TEST_F(CommandQueueTest, FailedCommandsAreLoggedAndTheNextOneRuns)
{
    LogCapture log;
    Value batch = Value::array({ commandArray("a", "Scripted", "missing"), commandArray("b", "Nobody", "run"),
        commandArray("c", "Scripted", "run", Value::array({ 1 })) });
    queue().enqueueCommandBatch(batch.dump());
    queue().executePending();
    EXPECT_EQ(plugin->calls, (std::vector<std::string> { "[1]" }));
    auto lines = log.lines();
    // Two lines for each of the two failures: the reason, then the command itself. The third
    // command succeeds and logs nothing.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ERROR: Method 'missing:' not defined in Plugin 'Scripted'");
    // The number after "[Line " is not pinned, so the start of the line and its end are checked
    // separately.
    EXPECT_EQ(lines[1].rfind("-[TSRCommandQueue executePending] [Line ", 0), 0u);
    EXPECT_NE(lines[1].find("] FAILED pluginJSON = [\"a\",\"Scripted\",\"missing\",[]]"), std::string::npos);
    EXPECT_EQ(lines[2], "ERROR: Plugin 'Nobody' not found, or is not a TSRPlugin. Check your plugin mapping in config.xml.");
}

TEST_F(CommandQueueTest, FailedCommandJsonIsCutAt1024Characters)
{
    // ["a","Scripted","missing",["xxx..."]] has 31 characters of framing around the text.
    for (std::size_t total : { std::size_t(1024), std::size_t(1025) }) {
        // With 31 characters of framing, 993 x's make 1024 and the text stays whole, while 994
        // make 1025. The longer one is cut to 1024 and then marked, so the logged text is 1029
        // characters long.
        Value entry = commandArray("a", "Scripted", "missing", Value::array({ std::string(total - 31, 'x') }));
        std::string compact = entry.dump();
        ASSERT_EQ(compact.size(), total);
        std::string expected = total <= 1024 ? compact : compact.substr(0, 1024) + "[...]";
        EXPECT_EQ(TSRCommandQueue::cutForLog(entry), expected);
    }
}

TEST_F(CommandQueueTest, PageTextInLogLinesIsCutAndCannotStartALine)
{
    // Service, action and callback id are the page's text. Whatever they hold, each failure
    // is exactly one line, with control characters escaped and long names cut.
    const std::string longName(2000, 'S');
    const std::string cutName = std::string(1024, 'S') + "[...]";
    // The failure line of a command whose JSON starts with the prefix and goes on with the long name.
    auto cutJson = [](const std::string& prefix) {
        // The cut counts the whole JSON text, prefix included. The prefix ["id"," has 7
        // characters, which leaves room for 1017 of the name.
        return "FAILED pluginJSON = " + prefix + std::string(1024 - prefix.size(), 'S') + "[...]";
    };
    // Reached only by the last case, since the others fail at looking up the plugin or the action.
    plugin->onRun = [](ScriptedPlugin&, const TSRInvokedUrlCommand&) { throw std::runtime_error("bad\ninput"); };
    struct Case {
        const char* name;
        TSRInvokedUrlCommand command;
        std::vector<std::string> lines;
    };
    // Expected lines are compared whole, so an unescaped line break or an extra line fails the
    // case. The action holding a NUL is built with an explicit length of 7, because the literal
    // would otherwise end at the NUL. The bytes C2 85 and C2 9B are the UTF-8 forms of U+0085 and
    // U+009B. The throwing action gives a single line and no FAILED line.
    const Case cases[] = {
        { "service with a forged line", TSRInvokedUrlCommand(Value::array(), "id", "Evil\nERROR: forged\r", "run"),
            { "ERROR: Plugin 'Evil\\nERROR: forged\\r' not found, or is not a TSRPlugin. Check your plugin mapping in "
              "config.xml.",
                R"(FAILED pluginJSON = ["id","Evil\nERROR: forged\r","run",[]])" } },
        { "long service", TSRInvokedUrlCommand(Value::array(), "id", longName, "run"),
            { "ERROR: Plugin '" + cutName + "' not found, or is not a TSRPlugin. Check your plugin mapping in config.xml.",
                cutJson(R"(["id",")") } },
        { "action with NUL and an escape sequence",
            TSRInvokedUrlCommand(Value::array(), "id", "Scripted", std::string("x\0\x1b[2Jy", 7)),
            { "ERROR: Method 'x\\u0000\\u001b[2Jy:' not defined in Plugin 'Scripted'",
                R"(FAILED pluginJSON = ["id","Scripted","x\u0000\u001b[2Jy",[]])" } },
        { "long action", TSRInvokedUrlCommand(Value::array(), "id", "Scripted", longName),
            { "ERROR: Method '" + cutName + ":' not defined in Plugin 'Scripted'",
                cutJson(R"(["id","Scripted",")") } },
        { "callback id with C1 controls", TSRInvokedUrlCommand(Value::array(), "id\xc2\x85\xc2\x9b", "Nobody", "run"),
            { "ERROR: Plugin 'Nobody' not found, or is not a TSRPlugin. Check your plugin mapping in config.xml.",
                R"(FAILED pluginJSON = ["id\u0085\u009b","Nobody","run",[]])" } },
        { "exception text", TSRInvokedUrlCommand(Value::array(), "id", "Scripted", "run"),
            { "ERROR: Plugin 'Scripted' action 'run' failed: bad\\ninput" } },
    };
    for (const auto& item : cases) {
        LogCapture log;
        // Turns the command back into the array a page would send, so it passes through the same
        // reading and checking as a real message.
        auto body = item.command.wireArray();
        queue().executeMessage(body);
        EXPECT_EQ(log.lines(), item.lines) << item.name;
    }
}

TEST_F(CommandQueueTest, PageMessagesNestedTooDeeplyAreRefusedAndTheNextOneRuns)
{
    // A command text nested 100,000 levels deep, in the bridge's own shape and not; were it
    // read, copying its argument (the echo, the failure log line) would overflow the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : { R"(["Deep1","Scripted","echo",[)" + deep + "]]",
             R"(["Deep2","Scripted","missing",[)" + deep + "]]", deep }) {
        LogCapture log;
        // The value is a JSON string that holds the command text, so the parsing, and with it the
        // depth check, happens inside executeMessage().
        EXPECT_FALSE(queue().executeMessage(Value(text)));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(queue().executeMessage(Value(commandArray("after", "Scripted", "run", Value::array({ 1 })).dump())));
    }
    // One call for each of the three texts, all from the good command that follows. Nothing of the
    // nested ones reached the plugin.
    EXPECT_EQ(plugin->calls, (std::vector<std::string>(3, "[1]")));
    testDispatcher().drain();
    // Deep1 asks for an echo, so an empty script list shows that the refused command was not run
    // and was not answered either.
    EXPECT_TRUE(host->engine().scripts().empty());
}

TEST_F(CommandQueueTest, BatchCommandsWithLoneSurrogatesRun)
{
    // The raw string leaves the escapes for the JSON parser: a high surrogate with no partner in a
    // value, and a low one in a key. Both become U+FFFD, the bytes EF BF BD, instead of making the
    // batch fail.
    queue().enqueueCommandBatch(R"([["a","Scripted","run",["cut \ud83d"]],["b","Scripted","run",[{"\udc00":1}]]])");
    queue().executePending();
    EXPECT_EQ(plugin->calls, (std::vector<std::string> { "[\"cut \xef\xbf\xbd\"]", "[{\"\xef\xbf\xbd\":1}]" }));
}

TEST_F(CommandQueueTest, ThrowingActionIsContainedAndLaterCommandsStillRun)
{
    plugin->onRun = [](ScriptedPlugin&, const TSRInvokedUrlCommand& command) {
        if (command.argumentAtIndex(0) == 1)
            throw std::runtime_error("disk on fire");
    };
    LogCapture log;
    queue().enqueueCommandBatch(batchOf(0, 4));
    queue().executePending();
    // The exception must not leave the flag set, or the queue would treat every later pass as
    // nested.
    EXPECT_FALSE(queue().currentlyExecuting());
    EXPECT_TRUE(log.contains("ERROR: Plugin 'Scripted' action 'run' failed: disk on fire"));
    ASSERT_TRUE(testDispatcher().runUntil([&] { return plugin->calls.size() == 4; }, 5s));
    // Command 1 is in the list although it threw, because the plugin records a call before it runs
    // onRun.
    EXPECT_EQ(plugin->calls, expectedCalls(0, 4));
    // A throwing action reached straight from the page is contained too.
    EXPECT_TRUE(host->postMessage(commandArray("x", "Scripted", "run", Value::array({ 1 }))));
}

TEST_F(CommandQueueTest, ExecuteReportsMissingServiceAndSlowActions)
{
    LogCapture log;
    // Only the service name is empty here, and that is enough for execute() to give up before any
    // lookup.
    EXPECT_FALSE(queue().execute(TSRInvokedUrlCommand(Value::array(), "id", "", "run")));
    EXPECT_TRUE(log.contains("ERROR: Classname and/or methodName not found for command."));
    plugin->onRun = [](ScriptedPlugin&, const TSRInvokedUrlCommand&) { std::this_thread::sleep_for(12ms); };
    // The plugin is found although its name is written in capitals, and the warning below quotes
    // the name as the command spelled it.
    EXPECT_TRUE(queue().execute(TSRInvokedUrlCommand(Value::array(), "id", "SCRIPTED", "run")));
    // The measured time differs from run to run, so only the text before and after it is compared.
    bool warned = false;
    for (const auto& line : log.lines())
        warned |= line.rfind("THREAD WARNING: ['SCRIPTED'] took '", 0) == 0
            && line.find("' ms. Plugin should use a background thread.") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(CommandQueueTest, DisposedQueueFindsNoPlugins)
{
    queue().dispose();
    LogCapture log;
    // The same service and action run in the other tests, so the refusal comes from dispose()
    // alone.
    EXPECT_FALSE(queue().execute(TSRInvokedUrlCommand(Value::array(), "id", "Scripted", "run")));
    EXPECT_TRUE(plugin->calls.empty());
}

TEST(QueueHelpers, DequeueFromEmptyGivesNothing)
{
    std::deque<int> empty;
    // An empty queue gives an empty result, so callers can take until nothing comes back without
    // asking for the size first.
    EXPECT_FALSE(TSRCommandQueue::tsr_dequeue(empty));
    EXPECT_TRUE(empty.empty());
    std::deque<int> two { 1, 2 };
    // Takes from the front: of 1 and 2 it returns 1 and leaves 2, which is what keeps commands in
    // order.
    EXPECT_EQ(TSRCommandQueue::tsr_dequeue(two), 1);
    EXPECT_EQ(two.size(), 1u);
}
