#pragma once

#include "core/TSRBridgeScript.h"
#include "core/TSRWebViewEngineProtocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

// Hands scripts to the web view in order, and lets the bridge's own scripts (plugin results
// and evaluations wrapped for fetching commands, told apart by their kind) travel together: while evaluations are on
// their way to the page and back (kMostInFlight of them, or one shared evaluation), the
// bridge scripts that follow are held and then sent as one evaluation, which calls each in
// order and answers each completion with its own value.
// Every round trip to the page costs the same however much it carries, so a page with many
// calls in flight gets many answers per round trip instead of one.
//
// Nothing is held while fewer than kMostInFlight are in flight, so a single call is not
// delayed. A plain script (or a large one) is sent by itself, after everything held before
// it. An evaluation whose answer does not come within kStallMilliseconds no longer holds back
// the ones after it. Each web view engine owns one, for every script it evaluates. Main
// thread only.
class TSRScriptPipeline {
public:
    using Evaluate = std::function<void(const std::string& script, TSRJavaScriptCompletion completion)>;

    static constexpr std::size_t kLargestPiece = 64 * 1024;
    static constexpr std::size_t kLargestBatch = 1024 * 1024;
    static constexpr int kStallMilliseconds = 250;
    // Evaluations that may be on their way at once. A second one may leave while the answer
    // to the first is still travelling back, so a page making one call at a time never waits
    // for that return trip; the rest are held and grouped.
    static constexpr std::size_t kMostInFlight = 2;

    // evaluate hands one script to the web view; its completion may come at any later time.
    explicit TSRScriptPipeline(Evaluate evaluate);
    ~TSRScriptPipeline();

    void evaluate(TSRBridgeScript script, TSRJavaScriptCompletion completion);

    // How the pipeline carries the script inside a shared evaluation: a function that runs
    // it and returns its value; nothing for scripts that must travel alone (plain or large).
    static std::optional<std::string> pieceFor(const TSRBridgeScript& script);
    // The shared evaluation of several pieces: it answers an array with one value per piece
    // (null for a piece that threw).
    static std::string batchScript(const std::deque<std::string>& pieces);

private:
    struct Held {
        TSRBridgeScript script;
        std::optional<std::string> piece;
        TSRJavaScriptCompletion completion;
    };

    void send(std::deque<Held> items);
    void sendAlone(Held item);
    void finished(std::uint64_t generation);
    bool canSend() const;
    void sendHeld();
    void watchForStall();

    Evaluate m_evaluate;
    std::deque<Held> m_held;
    // Evaluations sent and not yet answered, oldest first; an answer for one that is no
    // longer here (released after a stall) changes nothing.
    std::deque<std::uint64_t> m_outstanding;
    // The shared evaluation on its way, if any (0: none).
    std::uint64_t m_sharedInFlight = 0;
    std::uint64_t m_generation = 0;
    bool m_stallCheckScheduled = false;
    std::shared_ptr<TSRScriptPipeline*> m_self;
};

} // namespace tsr
