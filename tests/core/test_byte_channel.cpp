// The byte path of the bridge without a web view: the channel's rules (who may open it, what
// it takes, what a new page drops), and the command queue and command delegate using it.
#include "ScriptedHostTest.h"

#include "base/LogCapture.h"
#include "core/TSRByteChannel.h"
#include "core/TSRCommandDelegateImpl.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRPluginRegistry.h"
#include "platform/testing/FakeHost.h"

#include <gtest/gtest.h>
#include <numeric>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

const std::string kOrigin = "app://localhost";
const std::string kDocument = "0123456789abcdef0123456789abcdef";

// The web view's side of the channel: what it was asked to send to the page.
struct RecordingPort : TSRByteChannel::Port {
    struct Token {
        std::string documentId;
        std::string token;
    };
    std::vector<Token> tokens;
    // Each entry owns the file it was handed, so a test can still read the bytes back after the
    // channel has let go of them.
    std::vector<TSRByteChannel::ResultTransfer> results;
    // How many scripts the engine had evaluated when each result's bytes left.
    std::function<std::size_t()> scriptCount;
    // Lines up index by index with results only if scriptCount is set before the first result
    // arrives, since nothing is pushed here without it.
    std::vector<std::size_t> scriptsBeforeResult;

    void sendToken(const std::string& documentId, const std::string& token) override { tokens.push_back({ documentId, token }); }
    // The script count is taken at the moment the bytes leave. Reading it later in the test would
    // give the final total and say nothing about order.
    void sendResultBytes(const std::string& token, const std::string& id, MemoryFile file) override
    {
        if (scriptCount)
            scriptsBeforeResult.push_back(scriptCount());
        results.push_back({ token, id, std::move(file) });
    }
};

Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    // The values count up from 7 and each byte keeps the low eight bits, so pattern(3) is 7, 8, 9
    // and a long pattern wraps from 255 to 0. Two patterns of different length share their start
    // and differ in size.
    std::iota(bytes.begin(), bytes.end(), 7);
    return bytes;
}

// Every call builds a separate file, because receive() takes its file by move while the tests go
// on comparing against the same Bytes.
MemoryFile fileWith(const Bytes& bytes) { return std::move(*MemoryFile::withBytes(bytes.data(), bytes.size())); }

// A file of the size whose pages are never written: a large transfer that costs no memory.
MemoryFile sparseFile(std::uint64_t size)
{
    const int fd = ::memfd_create("sparse", MFD_CLOEXEC);
    // Growing an empty memory file leaves a hole that reads as zeros and has no pages behind it,
    // so the size is real to anyone who asks for it.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    return std::move(*MemoryFile::adopt(fd, size));
}

// Repeats one character to the 32 that a transfer id needs: '1' gives thirty-two ones. Tests can
// then tell transfers apart by a single digit.
std::string transferId(char digit) { return std::string(32, digit); }

// A channel attached to a recording port, with a committed page of the served origin that
// has opened it; token is that page's.
struct OpenChannel {
    // The order matters: open() compares the document's origin with both the served origin from
    // attach() and the committed page from pageChanged(), so it would refuse if either came later.
    OpenChannel()
    {
        testDispatcher();
        channel.attach(&port, kOrigin);
        channel.pageChanged(Url::parse(kOrigin + "/index.html"));
        EXPECT_TRUE(channel.open(kDocument, kOrigin));
        // The EXPECT above does not stop the constructor, so a failed open must not reach back()
        // on an empty vector. The token then stays empty, which receive() refuses.
        token = port.tokens.empty() ? std::string() : port.tokens.back().token;
    }
    TSRByteChannel channel;
    RecordingPort port;
    std::string token;
};

} // namespace

// Runs each case on its own channel and port, so no token or committed page carries over. A case
// opens only when the served origin, the committed page and the document's own claim all agree and
// the document id is well formed.
TEST(ByteChannel, OpensOnlyForTheServedOriginWithAFreshTokenEachTime)
{
    testDispatcher();
    struct Case {
        const char* what;
        std::string served;
        std::optional<std::string> committed;
        std::string documentOrigin;
        std::string documentId;
        bool opens;
    } cases[] = {
        { "the app scheme's page", kOrigin, "app://localhost/index.html", kOrigin, kDocument, true },
        { "a file page in file mode", "file://", "file:///bundle/www/index.html", "file://", kDocument, true },
        { "a page of another origin in the main frame", kOrigin, "https://example.com/", "https://example.com",
            kDocument, false },
        { "a document that claims another origin than the committed page", kOrigin, "app://localhost/index.html",
            "https://example.com", kDocument, false },
        { "a host that differs only in its port", "lumen://localhost", "lumen://localhost:8080/", "lumen://localhost:8080",
            kDocument, false },
        { "no committed page yet (or its content process ended)", kOrigin, std::nullopt, kOrigin, kDocument, false },
        { "a malformed document id", kOrigin, "app://localhost/index.html", kOrigin, "not-an-id", false },
    };
    for (const auto& c : cases) {
        LogCapture log;
        TSRByteChannel channel;
        RecordingPort port;
        channel.attach(&port, c.served);
        // With no committed address the channel is left as constructed, which stands for the time
        // before the first page.
        if (c.committed)
            channel.pageChanged(Url::parse(*c.committed));
        EXPECT_EQ(channel.open(c.documentId, c.documentOrigin), c.opens) << c.what;
        EXPECT_EQ(channel.isOpen(), c.opens) << c.what;
        // An ASSERT, because the checks below index the first token. A refused page must have been
        // sent none at all.
        ASSERT_EQ(port.tokens.size(), c.opens ? 1u : 0u) << c.what;
        if (c.opens) {
            EXPECT_EQ(port.tokens[0].documentId, c.documentId) << c.what;
            // Tokens have the same form as transfer ids, so one check serves for both.
            EXPECT_TRUE(TSRByteChannel::isTransferId(port.tokens[0].token)) << c.what;
        } else if (c.documentId == kDocument) {
            // A refusal over the origin leaves exactly one log line. The malformed id is kept out
            // of this check by the condition above, so its logging is not pinned here.
            EXPECT_EQ(log.lines().size(), 1u) << c.what;
        }
    }

    // Asking again (a page back from the back-forward cache) gives a new token.
    OpenChannel open;
    // The same document asks with the same id and origin, and the channel is already open. That
    // must succeed and send a second token, not repeat the first.
    ASSERT_TRUE(open.channel.open(kDocument, kOrigin));
    ASSERT_EQ(open.port.tokens.size(), 2u);
    EXPECT_NE(open.port.tokens[0].token, open.port.tokens[1].token);
    // Without a web view nothing opens.
    TSRByteChannel detached;
    // The page itself would qualify, so the missing attach() is the only thing that can make
    // open() fail.
    detached.pageChanged(Url::parse(kOrigin + "/"));
    EXPECT_FALSE(detached.open(kDocument, kOrigin));
}

// Follows transfer ids through their life: refused and not held, held once, then taken and
// forgotten. The counts of pending transfers and bytes show that refusals and takes leave nothing
// behind.
TEST(ByteChannel, BytesFromThePageAreTakenOnceAndOnlyUnderTheCurrentToken)
{
    OpenChannel open;
    auto& channel = open.channel;
    const Bytes bytes = pattern(100000);
    LogCapture log;

    // Each row breaks one thing only. The first two pair a good id with a wrong token, the last
    // two pair the right token with a bad id, so neither check can hide behind the other.
    struct Refusal {
        const char* what;
        std::string token;
        std::string id;
    } refusals[] = {
        { "another token", std::string(32, 'f'), transferId('1') },
        { "no token", "", transferId('1') },
        { "an id that is no transfer id", open.token, "../1" },
        { "an id in capitals", open.token, std::string(32, 'A') },
    };
    for (const auto& r : refusals)
        EXPECT_FALSE(channel.receive(r.token, r.id, fileWith(bytes))) << r.what;
    // One line for each refusal, four in all.
    EXPECT_EQ(log.lines().size(), std::size(refusals));
    EXPECT_EQ(channel.pendingTransfers(), 0u);

    ASSERT_TRUE(channel.receive(open.token, transferId('1'), fileWith(bytes)));
    // The second file has 3 bytes against 100000, so the pendingBytes() check that follows would
    // show 3 or 100003 if the repeat had replaced the first file or been added to it.
    EXPECT_FALSE(channel.receive(open.token, transferId('1'), fileWith(pattern(3)))) << "an id used twice";
    EXPECT_EQ(channel.pendingBytes(), bytes.size());
    EXPECT_EQ(channel.take(transferId('1')), bytes);
    // Taking removes the entry, so a used id looks the same as one that never arrived: both give
    // an empty result.
    EXPECT_FALSE(channel.take(transferId('1'))) << "taken twice";
    EXPECT_FALSE(channel.take(transferId('2'))) << "never sent";
    EXPECT_EQ(channel.pendingBytes(), 0u);
}

TEST(ByteChannel, TransfersKeepToTheLimitOfTheMessagePath)
{
    OpenChannel open;
    auto& channel = open.channel;
    LogCapture log;
    // Sparse files: the sizes are real, the memory is not spent.
    EXPECT_FALSE(channel.receive(open.token, transferId('1'), sparseFile(TSRByteChannel::kMaxBytes + 1)));
    // Half the limit stays held, because nothing takes it. The next size, half plus 2, is allowed
    // on its own and fails only as a sum. Adding 2 rather than 1 keeps that sum above the limit
    // even if kMaxBytes is odd and the halves round down.
    EXPECT_TRUE(channel.receive(open.token, transferId('2'), sparseFile(TSRByteChannel::kMaxBytes / 2)));
    // Together with what the page has not claimed yet, the next one would be too much.
    EXPECT_FALSE(channel.receive(open.token, transferId('3'), sparseFile(TSRByteChannel::kMaxBytes / 2 + 2)));
    EXPECT_EQ(log.lines().size(), 2u);
    // Asking for the channel again drops what was held, which frees the room.
    ASSERT_TRUE(channel.open(kDocument, kOrigin));
    // Uses the newest token, since open() has just replaced the one in open.token. A file of
    // exactly kMaxBytes fits, so the limit is inclusive, and id 3 is free because its earlier
    // refusal did not use it up.
    EXPECT_TRUE(channel.receive(open.port.tokens.back().token, transferId('3'), sparseFile(TSRByteChannel::kMaxBytes)));
}

// Puts one transfer in each direction in flight, changes the page, and checks that neither
// survives. Incoming bytes are held but not taken, and the outgoing result is prepared but not
// delivered.
TEST(ByteChannel, ANewPageAnEndedProcessOrADetachedWebViewDropEverythingOfTheLastPage)
{
    // Exactly the minimum, the smallest size for which prepareResult() gives a result, so an empty
    // answer after the change can only come from the closed channel.
    const Bytes bytes = pattern(TSRByteChannel::kResultMinimum);
    struct Case {
        const char* what;
        std::function<void(TSRByteChannel&)> change;
    } cases[] = {
        { "a reload", [](TSRByteChannel& c) { c.pageChanged(Url::parse(kOrigin + "/index.html")); } },
        { "the content process ended", [](TSRByteChannel& c) { c.pageChanged(std::nullopt); } },
        { "the engine went away", [](TSRByteChannel& c) { c.attach(nullptr, {}); } },
    };
    for (const auto& c : cases) {
        OpenChannel open;
        auto& channel = open.channel;
        ASSERT_TRUE(channel.receive(open.token, transferId('1'), fileWith(bytes))) << c.what;
        // Prepared while the old page is still open, as when a plugin has answered but the main
        // thread has not yet sent the answer.
        auto result = channel.prepareResult(bytes);
        ASSERT_TRUE(result) << c.what;

        c.change(channel);
        EXPECT_FALSE(channel.isOpen()) << c.what;
        EXPECT_EQ(channel.pendingTransfers(), 0u) << c.what;
        EXPECT_FALSE(channel.take(transferId('1'))) << c.what;
        // What the last page sent or was about to be sent goes nowhere.
        EXPECT_FALSE(channel.receive(open.token, transferId('2'), fileWith(bytes))) << c.what;
        // Delivering a stale result must be harmless and silent, since its sender cannot know that
        // the page changed in between. In the last case there is no port left to send to.
        channel.deliver(std::move(*result));
        EXPECT_TRUE(open.port.results.empty()) << c.what;
        // An empty result tells the caller to use another path for the bytes. The page must open
        // the channel again before this one is offered.
        EXPECT_FALSE(channel.prepareResult(bytes)) << c.what;
    }
}

TEST(ByteChannel, ResultsTakeThePathOnlyWhenLargeAndThePageOpenedIt)
{
    TSRByteChannel closed;
    RecordingPort port;
    closed.attach(&port, kOrigin);
    closed.pageChanged(Url::parse(kOrigin + "/"));
    EXPECT_FALSE(closed.prepareResult(pattern(TSRByteChannel::kResultMinimum))) << "the page has not opened it";

    OpenChannel open;
    // One byte short of the minimum is refused and the minimum itself is accepted, which fixes the
    // boundary as inclusive.
    EXPECT_FALSE(open.channel.prepareResult(pattern(TSRByteChannel::kResultMinimum - 1))) << "below the minimum";
    const Bytes bytes = pattern(TSRByteChannel::kResultMinimum);
    auto first = open.channel.prepareResult(bytes);
    auto second = open.channel.prepareResult(bytes);
    ASSERT_TRUE(first && second);
    // The bytes are equal but the ids differ, so the id names a transfer and not its content. The
    // page can match each callback to its own bytes.
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->file.read(), bytes);
    open.channel.deliver(std::move(*first));
    // The second result was prepared too but never delivered, so a count of one shows that
    // preparing alone sends nothing.
    ASSERT_EQ(open.port.results.size(), 1u);
    EXPECT_EQ(open.port.results[0].token, open.token);
}

namespace {

// The bridge with a byte channel whose page is open, as the engine sets it up.
class ByteChannelBridgeTest : public ScriptedHostTest {
protected:
    // The base class goes first because channel() reaches through host. The script counter is
    // installed last but before any result can be sent, which keeps scriptsBeforeResult in step
    // with results.
    void SetUp() override
    {
        ScriptedHostTest::SetUp();
        channel().attach(&port, kOrigin);
        channel().pageChanged(Url::parse(kOrigin + "/index.html"));
        ASSERT_TRUE(channel().open(kDocument, kOrigin));
        token = port.tokens.back().token;
        port.scriptCount = [this] { return host->engine().scripts().size(); };
    }
    // Detaches first, while both sides still exist: the channel was given a plain pointer to port,
    // which is a member of this fixture.
    void TearDown() override
    {
        channel().attach(nullptr, {});
        ScriptedHostTest::TearDown();
    }

    TSRByteChannel& channel() { return *host->byteChannel(); }
    std::vector<std::string> scripts() { return host->engine().scripts(); }
    // The placeholder a command carries where its bytes belong. The queue looks the id up in the
    // channel and puts the binary value in its place before the plugin sees the argument.
    static Value reference(const std::string& id) { return { { "TSRType", "ArrayBuffer" }, { "transfer", id } }; }

    RecordingPort port;
    std::string token;
};

} // namespace

// Sends the bytes first and the commands after, once by a posted message and once by a batch, and
// checks that the plugin sees plain binary arguments either way.
TEST_F(ByteChannelBridgeTest, CommandsGetTheBytesThePageSentAheadOfThem)
{
    const Bytes first = pattern(70000);
    const Bytes second = pattern(5);
    std::vector<Value> received;
    plugin->onRun = [&](ScriptedPlugin&, const TSRInvokedUrlCommand& command) {
        // Two entries for each command: 0 and 1 come from Scripted1, 2 and 3 from Scripted2. The
        // byte buffer is therefore at 0 in the first command and at 3 in the second.
        received.push_back(command.argumentAtIndex(0));
        received.push_back(command.argumentAtIndex(1));
    };
    ASSERT_TRUE(channel().receive(token, transferId('1'), fileWith(first)));
    ASSERT_TRUE(channel().receive(token, transferId('2'), fileWith(second)));
    // A posted command, as its JSON text, with a byte buffer and another value.
    const Value posted = commandArray("Scripted1", "Scripted", "run", { reference(transferId('1')), "text" });
    EXPECT_TRUE(host->postMessage(posted.dump()));
    // A command of a batch the page returned from a callback.
    host->commandQueue()->enqueueCommandBatch(
        Value::array({ commandArray("Scripted2", "Scripted", "run", { 1, reference(transferId('2')) }) }).dump());
    host->commandQueue()->executePending();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], Value::binary(first));
    EXPECT_EQ(received[1], "text");
    EXPECT_EQ(received[3], Value::binary(second));
    // Running the commands emptied the channel, so resolved bytes no longer count against the
    // limit.
    EXPECT_EQ(channel().pendingTransfers(), 0u);
}

TEST_F(ByteChannelBridgeTest, ACommandWhoseBytesDidNotArriveDoesNotRunAndItsPageIsTold)
{
    // The reply has no transfer id in it and each case uses callback id Scripted9, so one expected
    // script serves them all.
    const std::string error = "tessara.require('tessara/exec').nativeCallback('Scripted9',9,\"The bytes of an argument did not arrive\",0, 1)";
    ASSERT_TRUE(channel().receive(token, transferId('1'), fileWith(pattern(10))));
    // This command runs and uses up transfer 1, which sets up the first case below.
    ASSERT_TRUE(host->postMessage(commandArray("Scripted1", "Scripted", "run", { reference(transferId('1')) })));
    struct Case {
        const char* what;
        char id;
        std::function<void()> prepare;
    } cases[] = {
        { "bytes already taken by an earlier command", '1', [] {} },
        { "bytes never sent", '2', [] {} },
        { "bytes of the page before a reload", '3',
            [this] {
                // The bytes do arrive under the valid token, and the page change then drops them
                // before the command refers to them.
                ASSERT_TRUE(channel().receive(token, transferId('3'), fileWith(pattern(10))));
                channel().pageChanged(Url::parse(kOrigin + "/index.html"));
            } },
    };
    for (const auto& c : cases) {
        // Runs before the log capture starts, so a line logged by the setup cannot upset the count
        // of one below.
        c.prepare();
        LogCapture log;
        plugin->calls.clear();
        host->engine().clearScripts();
        EXPECT_FALSE(host->postMessage(commandArray("Scripted9", "Scripted", "run", { reference(transferId(c.id)) }))) << c.what;
        // The command is posted outside a queue pass, so its error reply is deferred and reaches
        // the engine only when the main queue drains.
        testDispatcher().drain();
        EXPECT_TRUE(plugin->calls.empty()) << c.what;
        EXPECT_EQ(scripts(), std::vector<std::string> { error }) << c.what;
        ASSERT_EQ(log.lines().size(), 1u) << c.what;
        EXPECT_EQ(log.lines()[0].rfind("ERROR: Dropping command whose bytes did not arrive: ", 0), 0u) << log.lines()[0];
    }
}

TEST_F(ByteChannelBridgeTest, LargeArrayBufferResultsReachThePageAheadOfTheirCallbackInOrder)
{
    const Bytes small = pattern(TSRByteChannel::kResultMinimum - 1);
    const Bytes large = pattern(TSRByteChannel::kResultMinimum);
    // Both sizes go through the same delegate call. The choice between Base64 and the channel is
    // made behind it, and the plugin has no say in it.
    auto send = [this](const Bytes& bytes, const std::string& id) {
        host->commandDelegate()->sendPluginResult(TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus_OK, bytes), id);
    };
    // From a background thread, as file reads answer: small, large, small, large.
    std::thread worker([&] {
        send(small, "A1");
        send(large, "A2");
        send(small, "A3");
        send(large, "A4");
    });
    // Joining before the drain means all four results are queued before one script is evaluated,
    // so the order seen is that of sending and not of a race.
    worker.join();
    testDispatcher().drain();
    const auto evaluated = scripts();
    ASSERT_EQ(evaluated.size(), 4u);
    ASSERT_EQ(port.results.size(), 2u);
    for (std::size_t index : { 0u, 2u }) {
        EXPECT_NE(evaluated[index].find("{\"TSRType\":\"ArrayBuffer\",\"data\":\""), std::string::npos) << index;
        EXPECT_EQ(evaluated[index].find("transfer"), std::string::npos) << index;
    }
    for (std::size_t index : { 0u, 1u }) {
        // Result 0 belongs to script 1 and callback A2, result 1 to script 3 and callback A4.
        // Their bytes left when 1 and 3 scripts had been evaluated, just ahead of their own.
        const auto& result = port.results[index];
        EXPECT_EQ(result.file.read(), large);
        EXPECT_EQ(evaluated[2 * index + 1],
            "tessara.require('tessara/exec').nativeCallback('A" + std::to_string(2 * index + 2)
                + "',1,{\"TSRType\":\"ArrayBuffer\",\"transfer\":\"" + result.id + "\"},0, 1)");
        // The bytes left before their own script and after the one before it.
        EXPECT_EQ(port.scriptsBeforeResult[index], 2 * index + 1);
    }

    // Sent inside a command-queue pass, the bytes and the script leave at once, in that order.
    plugin->onRun = [&](ScriptedPlugin&, const TSRInvokedUrlCommand& command) { send(large, *command.callbackId()); };
    // Emptying the list restarts the count, so the 0 expected below means the bytes left before
    // this command's only script.
    host->engine().clearScripts();
    host->commandQueue()->enqueueCommandBatch(Value::array({ commandArray("Scripted5", "Scripted", "run") }).dump());
    host->commandQueue()->executePending();
    // There is no drain before this check: inside a pass the script is evaluated without a trip
    // through the main queue.
    ASSERT_EQ(scripts().size(), 1u);
    ASSERT_EQ(port.results.size(), 3u);
    EXPECT_EQ(port.scriptsBeforeResult[2], 0u);

    // A page that has not opened the channel gets Base64.
    channel().pageChanged(Url::parse(kOrigin + "/index.html"));
    host->engine().clearScripts();
    send(large, "A6");
    testDispatcher().drain();
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_NE(scripts()[0].find("\"data\":\""), std::string::npos);
    // Still three, so the bytes went inside the script alone and were not also sent through the
    // port.
    EXPECT_EQ(port.results.size(), 3u);
}
