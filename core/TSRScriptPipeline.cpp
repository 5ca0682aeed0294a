/*
 * Sends scripts to a web page through one evaluate function, either alone or several merged into a
 * single shared evaluation. A script leaves at once when nothing is held and a slot is free;
 * otherwise it joins a queue drained from the front. Each answer frees its slot and drains the
 * queue again, and a timer frees slots when answers are slow. Callbacks reach the pipeline through
 * a weak reference, so one that fires after its destruction leaves it alone. The state has no
 * lock, so calls and answers must share a thread.
 */
#include "core/TSRScriptPipeline.h"

#include "base/Dispatcher.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace tsr {

namespace {

// In a shared evaluation the page catches what a piece throws, so this word in the error points to
// text that did not parse. No piece has run then, and sending them again repeats no effects.
bool isSyntaxError(const TSRJavaScriptResult& result)
{
    return result.error && result.error->find("SyntaxError") != std::string::npos;
}

} // namespace

// m_self holds this object's address for the callbacks, so the pipeline must stay where it was
// built.
TSRScriptPipeline::TSRScriptPipeline(Evaluate evaluate)
    : m_evaluate(std::move(evaluate))
    , m_self(std::make_shared<TSRScriptPipeline*>(this))
{
}

TSRScriptPipeline::~TSRScriptPipeline() = default;

std::optional<std::string> TSRScriptPipeline::pieceFor(const TSRBridgeScript& script)
{
    if (script.text.size() > kLargestPiece)
        return std::nullopt;
    return script.piece();
}

std::string TSRScriptPipeline::batchScript(const std::deque<std::string>& pieces)
{
    // Only a reservation: 160 covers the fixed wrapper text, and the extra 1 per piece its comma.
    std::size_t size = 160;
    for (const auto& piece : pieces)
        size += piece.size() + 1;
    std::string script;
    script.reserve(size);
    script.append("(function(){var p=[");
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index)
            script.push_back(',');
        script.append(pieces[index]);
    }
    // A piece that throws answers null; the ones after it still run.
    script.append("],r=[];for(var i=0;i<p.length;i++){try{r.push(p[i]())}catch(e){r.push(null)}}return r})()");
    return script;
}

void TSRScriptPipeline::evaluate(TSRBridgeScript script, TSRJavaScriptCompletion completion)
{
    if (m_held.empty() && canSend()) {
        // Nothing is waiting, so the script leaves at once and alone: no piece is needed.
        sendAlone(Held { std::move(script), std::nullopt, std::move(completion) });
        return;
    }
    // The piece is built before the script is moved into the queue.
    auto piece = pieceFor(script);
    m_held.push_back(Held { std::move(script), std::move(piece), std::move(completion) });
    sendHeld();
    if (!m_held.empty())
        watchForStall();
}

void TSRScriptPipeline::sendAlone(Held item)
{
    // Incrementing first makes ids start at 1, which keeps 0 free to mean none. The id is recorded
    // before m_evaluate so that even an immediate answer finds it.
    const std::uint64_t generation = ++m_generation;
    m_outstanding.push_back(generation);
    std::weak_ptr<TSRScriptPipeline*> weakSelf = m_self;
    m_evaluate(item.script.text, [weakSelf, generation, completion = std::move(item.completion)](const TSRJavaScriptResult& result) {
        if (auto self = weakSelf.lock())
            (*self)->finished(generation);
        if (completion)
            completion(result);
    });
}

// With more than one item, each must have a piece, as it is dereferenced below; sendHeld groups
// only such items.
void TSRScriptPipeline::send(std::deque<Held> items)
{
    if (items.size() == 1) {
        sendAlone(std::move(items.front()));
        return;
    }
    const std::uint64_t generation = ++m_generation;
    m_outstanding.push_back(generation);
    std::weak_ptr<TSRScriptPipeline*> weakSelf = m_self;
    m_sharedInFlight = generation;

    std::deque<std::string> pieces;
    for (auto& item : items)
        pieces.push_back(std::move(*item.piece));
    auto shared = std::make_shared<std::deque<Held>>(std::move(items));
    m_evaluate(batchScript(pieces), [weakSelf, generation, shared](const TSRJavaScriptResult& result) {
        auto self = weakSelf.lock();
        if (self && isSyntaxError(result)) {
            // A plugin's script broke the shared evaluation's syntax: each goes again by
            // itself, ahead of anything held since.
            auto& held = (*self)->m_held;
            // Walking backwards while pushing to the front keeps the order: A, B, C are pushed as
            // C, B, A. Without a piece each one travels alone, so it cannot be grouped again.
            for (auto item = shared->rbegin(); item != shared->rend(); ++item) {
                item->piece.reset();
                held.push_front(std::move(*item));
            }
            (*self)->finished(generation);
            return;
        }
        if (self)
            (*self)->finished(generation);
        // Values are matched to completions by position, so an array of another length counts as
        // no answer for the whole group.
        const bool answered = !result.error && result.value.is_array() && result.value.size() == shared->size();
        for (std::size_t index = 0; index < shared->size(); ++index) {
            auto& completion = (*shared)[index].completion;
            if (!completion)
                continue;
            if (answered)
                completion(TSRJavaScriptResult { result.value[index], std::nullopt });
            else
                completion(TSRJavaScriptResult { Value(), result.error.value_or("the page gave no answer") });
        }
    });
}

void TSRScriptPipeline::finished(std::uint64_t generation)
{
    auto found = std::find(m_outstanding.begin(), m_outstanding.end(), generation);
    if (found == m_outstanding.end())
        return;
    m_outstanding.erase(found);
    if (m_sharedInFlight == generation)
        m_sharedInFlight = 0;
    sendHeld();
}

bool TSRScriptPipeline::canSend() const
{
    // Nothing goes out behind a shared evaluation: if it turns out not to parse, its scripts
    // are sent again one by one, and they must still be the last ones sent.
    return m_outstanding.size() < kMostInFlight && m_sharedInFlight == 0;
}

void TSRScriptPipeline::sendHeld()
{
    while (!m_held.empty() && canSend()) {
        std::deque<Held> items;
        if (!m_held.front().piece) {
            items.push_back(std::move(m_held.front()));
            m_held.pop_front();
        } else {
            // An empty group takes its first piece whatever the size, so the loop always advances.
            // With twenty pieces of 60 KiB, seventeen fit in 1024 KiB and three wait for the
            // answer.
            std::size_t size = 0;
            while (!m_held.empty() && m_held.front().piece
                && (items.empty() || size + m_held.front().piece->size() <= kLargestBatch)) {
                size += m_held.front().piece->size();
                items.push_back(std::move(m_held.front()));
                m_held.pop_front();
            }
        }
        send(std::move(items));
    }
}

void TSRScriptPipeline::watchForStall()
{
    if (m_stallCheckScheduled)
        return;
    m_stallCheckScheduled = true;
    std::weak_ptr<TSRScriptPipeline*> weakSelf = m_self;
    // Only the oldest evaluation is watched. If 5 is answered and 6 is oldest when the check runs
    // at 250 ms, a new check starts for 6, which may be released at about 500 ms.
    const std::uint64_t generation = m_outstanding.empty() ? 0 : m_outstanding.front();
    Dispatcher::shared().dispatchMainAfter(std::chrono::milliseconds(kStallMilliseconds), [weakSelf, generation] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        TSRScriptPipeline& pipeline = **self;
        pipeline.m_stallCheckScheduled = false;
        if (pipeline.m_held.empty())
            return;
        if (!pipeline.m_outstanding.empty() && pipeline.m_outstanding.front() == generation) {
            // The page is slow to answer (a dialog, a long script): what is held goes on
            // behind it instead of waiting for it.
            pipeline.m_outstanding.clear();
            pipeline.m_sharedInFlight = 0;
            pipeline.sendHeld();
            return;
        }
        pipeline.watchForStall();
    });
}

} // namespace tsr
