/*
 * Runs the commands a page sends to plugins, in order and on the main thread. Batches of JSON text
 * wait as holders in m_queue until executePending drains them, fetching transferred bytes, finding
 * the plugin and calling the action. m_startExecutionTime doubles as the running flag: while it is
 * above zero, nested calls return and leave their work in the queue. A pass stops early when its
 * time slice is spent, an action throws or a batch is still being parsed, and a later pass
 * continues from there. executeMessage bypasses the queue and runs a single command directly.
 */
#include "core/TSRCommandQueue.h"

#include "base/Assertions.h"
#include "base/Dispatcher.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "core/TSRByteChannel.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPluginResult.h"
#include "core/TSRWebViewEngineProtocol.h"

#include <chrono>
#include <exception>

namespace tsr {

namespace {

// Uses the steady clock, so a change of the system time cannot stretch or cut short a time slice.
double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A parsed batch is usable when it is a non-empty array; anything else would leave a
// holder that never empties, so it is dropped here with a log line.
std::optional<std::deque<Value>> batchFromText(std::string_view text)
{
    auto parsed = tsr_JSONObject(text);
    if (!parsed)
        return std::nullopt;
    if (!parsed->is_array() || parsed->empty()) {
        logLine("ERROR: Dropping command batch that is not a non-empty array of commands.");
        return std::nullopt;
    }
    // A deque lets the pass take commands from the front one by one without shifting the rest.
    std::deque<Value> commands;
    for (auto& entry : *parsed)
        commands.push_back(std::move(entry));
    return commands;
}

} // namespace

TSRCommandQueue::TSRCommandQueue(std::weak_ptr<TSRHost> host)
    : m_host(std::move(host))
{
}

// Queued commands stay where they are, but without a host no plugin can be found, so a later pass
// logs and drops them.
void TSRCommandQueue::dispose() { m_host.reset(); }

std::string TSRCommandQueue::cutForLog(const Value& entry)
{
    return tsr::cutForLog(writeCompact(entry).value_or("null"));
}

void TSRCommandQueue::enqueueCommandBatch(std::string_view batchText)
{
    TSR_ASSERT_MAIN_THREAD();
    if (batchText.empty())
        return;
    if (batchText.size() < kMainThreadParseLimit) {
        auto commands = batchFromText(batchText);
        if (!commands)
            return;
        auto holder = std::make_shared<BatchHolder>();
        // Set without the lock because no other thread has seen this holder yet.
        holder->parsed = true;
        holder->commands = std::move(*commands);
        m_queue.push_back(std::move(holder));
        return;
    }
    // Large batches are parsed off the main thread. The holder takes its place in the
    // queue now, so the batch keeps its position even though it is parsed later.
    auto holder = std::make_shared<BatchHolder>();
    m_queue.push_back(holder);
    Dispatcher::shared().dispatchBackground(
        [holder, text = std::string(batchText), weakSelf = weak_from_this()] {
            // Parsing happens outside the holder's lock, so the main thread can wait for the short
            // move below but never for the parse.
            auto commands = batchFromText(text);
            {
                std::lock_guard lock(holder->lock);
                if (commands)
                    holder->commands = std::move(*commands);
                // Set even when parsing failed. Otherwise executePending would stop at this holder
                // every time and never reach the batches behind it.
                holder->parsed = true;
            }
            Dispatcher::shared().dispatchMain([weakSelf] {
                if (auto self = weakSelf.lock())
                    self->executePending();
            });
        });
}

void TSRCommandQueue::fetchCommandsFromJs()
{
    auto host = m_host.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine)
        return;
    engine->evaluateJavaScript("tessara.require('tessara/exec').nativeFetchMessages()",
        [weakSelf = weak_from_this()](const TSRJavaScriptResult& result) {
            auto self = weakSelf.lock();
            if (!self || result.error || !result.value.is_string())
                return;
            self->enqueueCommandBatch(result.value.get_ref<const std::string&>());
            self->executePending();
        });
}

void TSRCommandQueue::scheduleExecutePending()
{
    // Even with no delay the pass starts from the main loop, which gives other waiting main-thread
    // work a chance to run in between.
    Dispatcher::shared().dispatchMainAfter(std::chrono::milliseconds(0), [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock())
            self->executePending();
    });
}

void TSRCommandQueue::executePending()
{
    TSR_ASSERT_MAIN_THREAD();
    if (m_startExecutionTime > 0)
        return;
    // Keeps the queue alive even if a plugin action drops the last outside reference.
    auto keepAlive = shared_from_this();
    m_startExecutionTime = nowSeconds();

    while (!m_queue.empty()) {
        // This copy keeps the holder alive after pop_front has removed it from the queue, since
        // the inner loop still reads its commands.
        std::shared_ptr<BatchHolder> holder = m_queue.front();
        {
            std::lock_guard lock(holder->lock);
            if (!holder->parsed)
                break; // The background parse schedules a new pass when it is done.
        }
        // Read without the lock: once parsed has been seen as true under it, the background job
        // has stored the commands and touches them no more.
        if (holder->commands.empty()) {
            // A large batch that failed to parse leaves an empty holder behind.
            m_queue.pop_front();
            continue;
        }
        bool yielded = false;
        while (!holder->commands.empty()) {
            // The command leaves the queue before it runs, so one that throws is not run again. An
            // emptied holder goes with it, which lets m_queue.empty() tell whether work is left.
            // The front is still this holder, because new batches are added at the back and nested
            // passes return early.
            Value entry = std::move(holder->commands.front());
            holder->commands.pop_front();
            if (holder->commands.empty())
                m_queue.pop_front();

            bool threw = false;
            auto command = TSRInvokedUrlCommand::commandFromJson(std::move(entry));
            // A malformed entry, or one whose bytes are missing, is skipped without ending the
            // pass.
            if (command && resolveTransfers(*command)) {
                const Outcome outcome = executeGuarded(*command);
                threw = outcome == Outcome::Threw;
                if (outcome == Outcome::NotCalled)
                    logf("{} [Line {}] FAILED pluginJSON = {}", "-[TSRCommandQueue executePending]", __LINE__,
                        cutForLog(command->wireArray()));
            }
            if (threw) {
                // A failing action ends the pass; the rest of the queue runs on a later turn.
                m_startExecutionTime = 0;
                if (!m_queue.empty())
                    scheduleExecutePending();
                return;
            }
            // Time is checked after a command, so each pass makes progress, but one slow action
            // can overrun the slice. If the slice runs out during the second of three commands,
            // the third waits for the scheduled pass; if the queue is empty, none is scheduled.
            if (!m_queue.empty() && nowSeconds() - m_startExecutionTime > kTimeSliceSeconds) {
                scheduleExecutePending();
                yielded = true;
                break;
            }
        }
        if (yielded)
            break;
    }
    // Both ways out of the loops, this one and the return after a throw, must reset the flag. Left
    // above zero, it would make later passes return at once.
    m_startExecutionTime = 0;
}

bool TSRCommandQueue::execute(const TSRInvokedUrlCommand& command)
{
    TSR_ASSERT_MAIN_THREAD();
    if (command.className().empty() || command.methodName().empty()) {
        logLine("ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    auto host = m_host.lock();
    std::shared_ptr<TSRPlugin> plugin = host ? host->registry().getCommandInstance(command.className()) : nullptr;
    if (!plugin) {
        logf("ERROR: Plugin '{}' not found, or is not a TSRPlugin. Check your plugin mapping in config.xml.",
            tsr::cutForLog(command.className()));
        return false;
    }

    auto started = std::chrono::steady_clock::now();
    bool called = false;
    const auto& actions = plugin->actions();
    // The plugin's own table maps method names to member functions, so a page can call only what
    // the plugin has listed there.
    if (auto action = actions.find(command.methodName()); action != actions.end()) {
        ((*plugin).*(action->second))(command);
        called = true;
    } else {
        logf("ERROR: Method '{}:' not defined in Plugin '{}'", tsr::cutForLog(command.methodName()), tsr::cutForLog(command.className()));
    }
    // This measures how long the action held the main thread; work it passed to another thread is
    // not included. An action that throws leaves the method before this point and gets no slowness
    // warning.
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed.count() > kSlowPluginMilliseconds)
        logf("THREAD WARNING: ['{}'] took '{:f}' ms. Plugin should use a background thread.", tsr::cutForLog(command.className()),
            elapsed.count());
    return called;
}

// Turns exceptions into an outcome so that none escapes into the main loop from an action. Callers
// log the command themselves for NotCalled, while Threw has already been logged here.
TSRCommandQueue::Outcome TSRCommandQueue::executeGuarded(const TSRInvokedUrlCommand& command)
{
    try {
        return execute(command) ? Outcome::Called : Outcome::NotCalled;
    } catch (const std::exception& error) {
        logf("ERROR: Plugin '{}' action '{}' failed: {}", tsr::cutForLog(command.className()), tsr::cutForLog(command.methodName()),
            tsr::cutForLog(error.what()));
    } catch (...) {
        logf("ERROR: Plugin '{}' action '{}' failed: unknown exception", tsr::cutForLog(command.className()),
            tsr::cutForLog(command.methodName()));
    }
    return Outcome::Threw;
}

// Leaves m_queue and m_startExecutionTime alone, so a message neither waits for queued batches nor
// counts as a pass.
bool TSRCommandQueue::executeMessage(Value body, bool logRefusedBody)
{
    // The body is moved into the parser, so logging a refusal depends on what the parser stores
    // here.
    Value refused;
    auto command = TSRInvokedUrlCommand::commandFromMessage(std::move(body), logRefusedBody ? &refused : nullptr);
    if (!command) {
        if (logRefusedBody)
            logf("FAILED pluginJSON = {}", cutForLog(refused));
        return false;
    }
    if (!resolveTransfers(*command))
        return false;
    const Outcome outcome = executeGuarded(*command);
    if (outcome == Outcome::NotCalled)
        logf("FAILED pluginJSON = {}", cutForLog(command->wireArray()));
    // A throwing action counts as handled: Called and Threw both give true, and only NotCalled
    // gives false.
    return outcome != Outcome::NotCalled;
}

bool TSRCommandQueue::resolveTransfers(TSRInvokedUrlCommand& command)
{
    if (!command.hasTransfers())
        return true;
    auto host = m_host.lock();
    auto channel = host ? host->byteChannel() : nullptr;
    // take gives out the bytes of an id once, so a command can be resolved only once; a second
    // attempt would find nothing. Without a host there is no channel and every lookup comes back
    // empty.
    if (command.resolveTransfers([&](const std::string& id) { return channel ? channel->take(id) : std::optional<Bytes>(); }))
        return true;
    logf("ERROR: Dropping command whose bytes did not arrive: {}", cutForLog(command.wireArray()));
    // Unlike a malformed command, this one was the page's own call: its callbacks hear of
    // the failure instead of waiting for ever.
    if (auto delegate = host ? host->commandDelegate() : nullptr) {
        delegate->sendPluginResult(
            TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "The bytes of an argument did not arrive"),
            command.callbackId());
    }
    // False keeps the plugin from being called with an argument missing; a queue pass then moves
    // on to the next command.
    return false;
}

} // namespace tsr
