/*
 * Checks how plugin results and scripts travel from the command delegate to the page's engine. A
 * result sent on the main thread inside a queue pass is evaluated at once; sent from elsewhere it
 * waits in the main queue, so tests drain the dispatcher before they look. The engine's answer to
 * such a script may be a further batch, which goes back through the command queue to the plugin.
 * The fixture only adds shortcuts to the scripted host, and the path lookup test at the end builds
 * its own host on a temporary folder.
 */
#include "ScriptedHostTest.h"

#include "base/LogCapture.h"
#include "core/TSRCommandDelegateImpl.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

class CommandDelegateTest : public ScriptedHostTest {
protected:
    TSRCommandDelegate& delegate() { return *host->commandDelegate(); }
    std::vector<std::string> scripts() { return host->engine().scripts(); }

    // Builds the script expected for an OK result. The message is pasted in as JSON text, so a
    // string must bring its own quotes: "\"x\"" for x, but plain "1" for a number.
    static std::string callback(const std::string& id, const std::string& message)
    {
        return "tessara.require('tessara/exec').nativeCallback('" + id + "',1," + message + ",0, 1)";
    }
};

} // namespace

TEST_F(CommandDelegateTest, CallbackIdValidation)
{
    // The limit is 100 characters, inclusive. An empty id is valid while an absent one is not, and
    // a letter outside ASCII is refused although it is a letter.
    struct Case {
        std::optional<std::string> id;
        bool valid;
    } cases[] = {
        { std::string(100, 'a'), true },
        { std::string(101, 'a'), false },
        { "Az09._-", true },
        { "", true },
        { std::nullopt, false },
        { "has blank", false },
        { "quote'", false },
        { "slash/", false },
        { "uni\xc3\xa9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSRCommandDelegateImpl::isValidCallbackId(c.id), c.valid) << c.id.value_or("<none>");
}

TEST_F(CommandDelegateTest, InvalidIdsAreDroppedAndLogged)
{
    LogCapture log;
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, "x");
    delegate().sendPluginResult(result, std::string(101, 'a'));
    delegate().sendPluginResult(result, std::string("a'b"));
    EXPECT_EQ(log.count("Invalid callback id received by sendPluginResult"), 2u);
    log.clear();
    // INVALID has a valid form, so it passes the check and is still dropped, but without a log
    // line. The drain proves that nothing was merely postponed.
    delegate().sendPluginResult(result, std::string("INVALID"));
    testDispatcher().drain();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(scripts().empty());
    delegate().sendPluginResult(result, std::string(100, 'b'));
    testDispatcher().drain();
    EXPECT_EQ(scripts(), (std::vector<std::string> { callback(std::string(100, 'b'), "\"x\"") }));
}

TEST_F(CommandDelegateTest, ResultsFromBackgroundThreadsArriveOnMainInOrderAfterCurrentWork)
{
    std::vector<std::string> order;
    testDispatcher().dispatchMain([&] { order.push_back("earlier main work"); });
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            delegate().sendPluginResult(TSRPluginResult::resultWithStatusAsInt(TSRCommandStatus_OK, i), std::string("bg"));
    });
    worker.join();
    // Nothing is evaluated on the sending thread.
    EXPECT_TRUE(scripts().empty());
    // Queued after the fifty results, so it must find all fifty scripts evaluated. The count is
    // read when the task runs, not when it is queued.
    testDispatcher().dispatchMain([&] { order.push_back("later main work " + std::to_string(scripts().size())); });
    testDispatcher().drain();
    ASSERT_EQ(scripts().size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(scripts()[i], callback("bg", std::to_string(i)));
    EXPECT_EQ(order, (std::vector<std::string> { "earlier main work", "later main work 50" }));
}

// The first command sees 0 scripts and the second sees 1, which is the first one's reply. No drain
// takes place, so both replies left during the pass.
TEST_F(CommandDelegateTest, SynchronousResultInsideAPassIsEvaluatedBeforeTheNextCommand)
{
    std::vector<std::size_t> scriptsSeenByCommand;
    plugin->onRun = [&](ScriptedPlugin& self, const TSRInvokedUrlCommand& command) {
        scriptsSeenByCommand.push_back(scripts().size());
        self.sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, command.argumentAtIndex(0)), command);
    };
    Value batch = Value::array({ commandArray("c1", "Scripted", "run", Value::array({ 1 })),
        commandArray("c2", "Scripted", "run", Value::array({ 2 })) });
    host->commandQueue()->enqueueCommandBatch(batch.dump());
    host->commandQueue()->executePending();
    EXPECT_EQ(scriptsSeenByCommand, (std::vector<std::size_t> { 0, 1 }));
    EXPECT_EQ(scripts(), (std::vector<std::string> { callback("c1", "1"), callback("c2", "2") }));
}

// A posted message runs its command straight away but outside a pass, so the reply waits for the
// main queue.
TEST_F(CommandDelegateTest, SynchronousResultOutsideAPassIsDeferred)
{
    host->postMessage(commandArray("e1", "Scripted", "echo", Value::array({ "hi" })));
    EXPECT_TRUE(scripts().empty());
    testDispatcher().drain();
    EXPECT_EQ(scripts(), (std::vector<std::string> { callback("e1", "\"hi\"") }));
}

TEST_F(CommandDelegateTest, FlushWithDelayedJsDefersEvenInsideAPass)
{
    plugin->onRun = [](ScriptedPlugin& self, const TSRInvokedUrlCommand& command) {
        self.sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
    };
    host->commandQueue()->enqueueCommandBatch(Value::array({ commandArray("d", "Scripted", "run") }).dump());
    // Runs the queued batch itself, but with immediate evaluation switched off, so the reply made
    // inside the pass waits for the drain.
    host->delegateImpl().flushCommandQueueWithDelayedJs();
    EXPECT_TRUE(scripts().empty());
    testDispatcher().drain();
    EXPECT_EQ(scripts().size(), 1u);
}

TEST_F(CommandDelegateTest, BatchReturnedByTheCallbackRunsInOrder)
{
    host->postMessage(commandArray("e1", "Scripted", "echo", Value::array({ 1 })));
    testDispatcher().drain();
    // The fake engine keeps each evaluation open until the test answers it, which lets the test
    // choose what the page's callback returns.
    ASSERT_EQ(host->engine().pendingEvaluations(), 1u);
    Value batch = Value::array({ commandArray("r1", "Scripted", "run", Value::array({ "a" })),
        commandArray("r2", "Scripted", "run", Value::array({ "b" })) });
    // The answer is the JSON text of a batch. It is queued and executed at once, with no drain
    // needed before the calls show up.
    host->engine().answerNext(batch.dump());
    EXPECT_EQ(plugin->calls, (std::vector<std::string> { R"(["a"])", R"(["b"])" }));
    // Non-string answers are ignored.
    host->postMessage(commandArray("e2", "Scripted", "echo"));
    testDispatcher().drain();
    // An array value rather than JSON text. The call count stays at 2, so it was not taken for a
    // batch.
    host->engine().answerNext(Value::array({ 1 }));
    EXPECT_EQ(plugin->calls.size(), 2u);
}

TEST_F(CommandDelegateTest, EvalJsWrapsScriptsAndHonoursImmediateEvaluation)
{
    delegate().evalJs("tessara.fireDocumentEvent('resume');");
    EXPECT_TRUE(scripts().empty());
    // With false the script is evaluated immediately and overtakes the earlier one, which is still
    // waiting. That is why 'pause' is script 0 and 'resume' script 1.
    delegate().evalJs("tessara.fireDocumentEvent('pause', null, true);", false);
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_EQ(scripts()[0],
        "try{tessara.require('tessara/exec').nativeEvalAndFetch(function(){tessara.fireDocumentEvent('pause', null, "
        "true);})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};");
    testDispatcher().drain();
    ASSERT_EQ(scripts().size(), 2u);
    EXPECT_NE(scripts()[1].find("function(){tessara.fireDocumentEvent('resume');}"), std::string::npos);
}

TEST_F(CommandDelegateTest, RunInBackgroundRunsOffTheMainThread)
{
    std::atomic<bool> ranOffMain { false };
    std::atomic<bool> done { false };
    delegate().runInBackground([&] {
        ranOffMain = !testDispatcher().isMainThread();
        // Set last: once the main thread sees done, the value of ranOffMain is already in place.
        done = true;
    });
    ASSERT_TRUE(testDispatcher().runUntil([&] { return done.load(); }, 5s));
    EXPECT_TRUE(ranOffMain);
}

TEST(CommandDelegatePaths, PathForResourceLooksInsideTheWebFolder)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("tsr-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "www/css");
    std::ofstream(dir / "www/index.html") << "<html></html>";
    std::ofstream(dir / "www/css/app.css") << "body{}";
    auto host = FakeHost::create(dir);
    auto& delegate = *host->commandDelegate();
    EXPECT_EQ(delegate.pathForResource("index.html"), dir / "www/index.html");
    EXPECT_EQ(delegate.pathForResource("css/app.css"), dir / "www/css/app.css");
    // The file exists, but only under css. The lookup takes the path as given from the web folder
    // and does not search subfolders.
    EXPECT_FALSE(delegate.pathForResource("app.css"));
    EXPECT_FALSE(delegate.pathForResource("css/missing.css"));
    std::filesystem::remove_all(dir);
}
