#pragma once

#include "base/Value.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tsr {

class TSRHost;
class TSRInvokedUrlCommand;

// Turns what the page sends into plugin calls, on the main thread. Single commands are
// executed at once; batches run in order, a slice of at most kTimeSlice at a time. Service
// and action names are the page's own text: in log lines they are cut like the command
// JSON (cutForLog), and the log escapes their control characters.
class TSRCommandQueue : public std::enable_shared_from_this<TSRCommandQueue> {
public:
    static constexpr std::size_t kMainThreadParseLimit = 4096;
    static constexpr double kTimeSliceSeconds = 0.008;
    static constexpr double kSlowPluginMilliseconds = 10.0;

    explicit TSRCommandQueue(std::weak_ptr<TSRHost> host);

    void dispose();
    bool currentlyExecuting() const { return m_startExecutionTime > 0; }
    void enqueueCommandBatch(std::string_view batchText);
    void fetchCommandsFromJs();
    void executePending();
    // True when the plugin's action was found and called. May throw what the action throws.
    bool execute(const TSRInvokedUrlCommand& command);

    enum class Outcome { Called, NotCalled, Threw };
    // execute() with an action that throws caught and logged ("ERROR: Plugin '<service>'
    // action '<action>' failed: <what>"): the one place plugin actions run from page input.
    Outcome executeGuarded(const TSRInvokedUrlCommand& command);

    // Builds a command from a page message and executes it, logging what fails. Used by
    // both engines' script message handlers; the body is moved into the command, never
    // copied. With logRefusedBody, a body that is no command is also logged as
    // "FAILED pluginJSON = <body>".
    bool executeMessage(Value body, bool logRefusedBody = false);

    // Queue helpers: removes and returns the first element, nothing when empty.
    template <typename T> static std::optional<T> tsr_dequeue(std::deque<T>& queue)
    {
        if (queue.empty())
            return std::nullopt;
        T front = std::move(queue.front());
        queue.pop_front();
        return front;
    }

    // Compact JSON of a failed entry, cut for the log (see base/Log.h).
    static std::string cutForLog(const Value& entry);

private:
    struct BatchHolder {
        std::mutex lock;
        bool parsed = false;
        std::deque<Value> commands;
    };

    void scheduleExecutePending();
    // Puts the bytes the page sent ahead of a command in place of their references; false
    // (logged, the page's callbacks told) when they did not arrive.
    bool resolveTransfers(TSRInvokedUrlCommand& command);

    std::weak_ptr<TSRHost> m_host;
    std::deque<std::shared_ptr<BatchHolder>> m_queue;
    double m_startExecutionTime = 0;
};

} // namespace tsr
