// The order and grouping in which scripts reach the web view while earlier ones are on
// their way to the page.
#include "core/TSRScriptPipeline.h"
#include "platform/testing/ManualDispatcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace tsr;

namespace {

// The number appears in the callback id and in the result, which makes each script recognisable in
// the sent list. For 3 the call is nativeCallback('Echo3',1,3,0, 1).
std::string callbackText(int n)
{
    return "tessara.require('tessara/exec').nativeCallback('Echo" + std::to_string(n) + "',1," + std::to_string(n) + ",0, 1)";
}

TSRBridgeScript callback(int n) { return TSRBridgeScript::callback(callbackText(n)); }

TSRBridgeScript fetch(const std::string& body) { return TSRBridgeScript::evaluateAndFetch(body); }

// A web view that keeps every evaluation until the test answers it.
struct FakeView {
    struct Evaluation {
        std::string script;
        TSRJavaScriptCompletion completion;
    };
    // Holds only unanswered evaluations, oldest first. The sent list never shrinks, so its indexes
    // stay valid through a test while this queue empties.
    std::deque<Evaluation> pending;
    std::vector<std::string> sent;

    TSRScriptPipeline::Evaluate evaluator()
    {
        // Captures the view by address, so the view must stay where it is for as long as the
        // pipeline may send.
        return [this](const std::string& script, TSRJavaScriptCompletion completion) {
            sent.push_back(script);
            pending.push_back({ script, std::move(completion) });
        };
    }
    void answer(const TSRJavaScriptResult& result)
    {
        ASSERT_FALSE(pending.empty());
        // The entry leaves the queue before its completion runs. An answer can make the pipeline
        // send more scripts, and those are appended to this same queue.
        auto evaluation = std::move(pending.front());
        pending.pop_front();
        evaluation.completion(result);
    }
};

struct Recorder {
    std::vector<std::string> events;
    TSRJavaScriptCompletion completion(const std::string& name)
    {
        return [this, name](const TSRJavaScriptResult& result) {
            // A value is recorded as JSON text, so the string [] appears with quotes, an empty
            // Value as null and the number 5 as 5. A failure is recorded as "error:" and its
            // message.
            events.push_back(name + "=" + (result.error ? "error:" + *result.error : result.value.dump()));
        };
    }
};

class ScriptPipelineTest : public ::testing::Test {
protected:
    // Member order matters: the dispatcher and the view are constructed before the pipeline, whose
    // initializer already calls the view, and they are destroyed after it.
    tsr::testing::ManualDispatcher dispatcher;
    FakeView view;
    Recorder recorder;
    TSRScriptPipeline pipeline { view.evaluator() };
};

TEST_F(ScriptPipelineTest, AScriptWithNothingInFlightGoesAtOnceUnchanged)
{
    pipeline.evaluate(callback(1), recorder.completion("one"));
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0], callbackText(1));
    view.answer({ Value("[]"), std::nullopt });
    EXPECT_EQ(recorder.events, (std::vector<std::string> { R"(one="[]")" }));

    // Answered means idle again: the next one also goes at once.
    pipeline.evaluate(callback(2), recorder.completion("two"));
    EXPECT_EQ(view.sent.size(), 2u);
    EXPECT_EQ(view.sent[1], callbackText(2));
}

TEST_F(ScriptPipelineTest, ASecondScriptGoesAtOnceAndTheRestAreHeldAndTravelTogether)
{
    // The held scripts leave before the first completion runs, so whatever that completion
    // sends (the commands of its batch) comes after them.
    pipeline.evaluate(callback(1), [&](const TSRJavaScriptResult&) {
        // The count is taken while the completion runs. A 3 means the held scripts had already
        // left; a 2 would mean the completion came first.
        recorder.events.push_back("first, sent so far: " + std::to_string(view.sent.size()));
    });
    pipeline.evaluate(callback(2), recorder.completion("second"));
    ASSERT_EQ(view.sent.size(), 2u) << "the second script waited for the first one's answer";
    EXPECT_EQ(view.sent[1], callbackText(2));
    pipeline.evaluate(fetch("tessara.fireDocumentEvent('resume');"), recorder.completion("third"));
    pipeline.evaluate(callback(4), nullptr);
    pipeline.evaluate(callback(5), recorder.completion("fifth"));
    ASSERT_EQ(view.sent.size(), 2u) << "scripts went out while two were in flight";

    // This frees one of the two places. The three held scripts then leave as one evaluation, so
    // sent grows by one and not by three.
    view.answer({ Value(), std::nullopt });
    ASSERT_EQ(view.sent.size(), 3u);
    EXPECT_EQ(view.sent[2],
        TSRScriptPipeline::batchScript({ *TSRScriptPipeline::pieceFor(fetch("tessara.fireDocumentEvent('resume');")),
            *TSRScriptPipeline::pieceFor(callback(4)), *TSRScriptPipeline::pieceFor(callback(5)) }));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "first, sent so far: 3" }));

    // Nothing leaves behind a shared evaluation, even with room for another.
    view.answer({ Value("[]"), std::nullopt });
    pipeline.evaluate(callback(6), recorder.completion("sixth"));
    EXPECT_EQ(view.sent.size(), 3u) << "a script went out behind a shared evaluation";

    // Results are matched to the held scripts by position: the string goes to the third, null to
    // the fourth, which has no completion, and 5 to the fifth. A script without a completion still
    // takes up its place in the array.
    view.answer({ Value::array({ "[[\"a\"]]", Value(), 5 }), std::nullopt });
    ASSERT_EQ(view.sent.size(), 4u);
    EXPECT_EQ(view.sent[3], callbackText(6));
    view.answer({ Value(), std::nullopt });
    EXPECT_EQ(recorder.events,
        (std::vector<std::string> {
            "first, sent so far: 3", R"(second="[]")", R"(third="[[\"a\"]]")", "fifth=5", "sixth=null" }));
}

TEST_F(ScriptPipelineTest, PlainAndLargeScriptsTravelAloneInTheirPlace)
{
    // Puts kLargestPiece extra characters inside the callback id. The text keeps the shape of a
    // callback but is longer than the limit by its own original length.
    const std::string large = callbackText(9).insert(std::string("tessara.require('tessara/exec').nativeCallback('").size(),
        std::string(TSRScriptPipeline::kLargestPiece, 'x'));
    pipeline.evaluate(callback(1), nullptr);
    pipeline.evaluate(callback(2), nullptr);
    // Two scripts are in flight, so the title, 3, the large one and 4 are held in that order. 3
    // and 4 could share an evaluation, but the large script stands between them and order comes
    // first.
    pipeline.evaluate(TSRBridgeScript::plain("document.title"), recorder.completion("title"));
    pipeline.evaluate(callback(3), nullptr);
    pipeline.evaluate(TSRBridgeScript::callback(large), nullptr);
    pipeline.evaluate(callback(4), nullptr);
    ASSERT_EQ(view.sent.size(), 2u);

    view.answer({ Value(), std::nullopt });
    ASSERT_EQ(view.sent.size(), 3u);
    EXPECT_EQ(view.sent[2], "document.title");
    view.answer({ Value(), std::nullopt });
    ASSERT_EQ(view.sent.size(), 4u);
    EXPECT_EQ(view.sent[3], callbackText(3)) << "a single held bridge script goes as it is";
    // Scripts 1 and 2 are answered, so the oldest pending evaluation is the title. Its answer
    // makes room for the large script, and the answer to 3 then lets 4 go.
    view.answer({ Value("Title"), std::nullopt });
    EXPECT_EQ(recorder.events, (std::vector<std::string> { R"(title="Title")" }));
    ASSERT_EQ(view.sent.size(), 5u);
    EXPECT_EQ(view.sent[4], large);
    view.answer({ Value(), std::nullopt });
    ASSERT_EQ(view.sent.size(), 6u);
    EXPECT_EQ(view.sent[5], callbackText(4));
}

TEST_F(ScriptPipelineTest, FailuresOfASharedEvaluation)
{
    // A plugin's script that breaks the shared evaluation's syntax: each held script is
    // then sent again by itself, in order.
    const TSRBridgeScript odd = fetch("a();})}catch(e){};more();try{(function(){");
    pipeline.evaluate(callback(1), nullptr);
    pipeline.evaluate(callback(2), nullptr);
    pipeline.evaluate(callback(3), recorder.completion("three"));
    pipeline.evaluate(odd, recorder.completion("odd"));
    view.answer({ Value(), std::nullopt });
    view.answer({ Value(), std::nullopt });
    ASSERT_EQ(view.sent.size(), 3u);
    // A script that fails to parse has not run at all, so sending its parts again cannot run
    // anything twice. Nothing else is in flight, so both parts leave at once and the completions
    // wait for the new answers.
    view.answer({ Value(), std::string("SyntaxError: Unexpected token ';'") });
    EXPECT_TRUE(recorder.events.empty()) << "a completion was answered for a script that did not run";
    ASSERT_EQ(view.sent.size(), 5u);
    EXPECT_EQ(view.sent[3], callbackText(3));
    EXPECT_EQ(view.sent[4], odd.text);
    view.answer({ Value("[]"), std::nullopt });
    view.answer({ Value(), std::nullopt });
    EXPECT_EQ(recorder.events, (std::vector<std::string> { R"(three="[]")", "odd=null" }));

    // Any other failure (the page went away) is every completion's failure.
    recorder.events.clear();
    pipeline.evaluate(callback(5), nullptr);
    pipeline.evaluate(callback(6), nullptr);
    pipeline.evaluate(callback(7), recorder.completion("seven"));
    pipeline.evaluate(callback(8), recorder.completion("eight"));
    view.answer({ Value(), std::nullopt });
    view.answer({ Value(), std::nullopt });
    // 7 and 8 left together when 5 was answered, so this is the answer to their shared evaluation.
    // Both completions get the error and neither script is sent again, since parts of it may have
    // run.
    view.answer({ Value(), std::string("navigation") });
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "seven=error:navigation", "eight=error:navigation" }));
}

TEST_F(ScriptPipelineTest, AnEvaluationThatIsNotAnsweredStopsHoldingTheOthersBack)
{
    pipeline.evaluate(callback(1), nullptr);
    pipeline.evaluate(callback(2), nullptr);
    pipeline.evaluate(callback(3), nullptr);
    // One millisecond short of the limit nothing moves; the next step reaches it exactly. Scripts
    // 1 and 2 were sent at the same dispatcher time, so they stall together and both places become
    // free.
    dispatcher.advance(std::chrono::milliseconds(TSRScriptPipeline::kStallMilliseconds - 1));
    EXPECT_EQ(view.sent.size(), 2u);
    dispatcher.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(view.sent.size(), 3u);
    EXPECT_EQ(view.sent[2], callbackText(3));

    // Late answers of the first two change nothing; only the third's answer makes room.
    pipeline.evaluate(callback(4), nullptr);
    // 3 and 4 now fill the two places, so 5 is held. The next two answers belong to 1 and 2, which
    // no longer count; if they did, 5 would leave too early.
    pipeline.evaluate(callback(5), nullptr);
    EXPECT_EQ(view.sent.size(), 4u);
    view.answer({ Value(), std::nullopt });
    view.answer({ Value(), std::nullopt });
    EXPECT_EQ(view.sent.size(), 4u);
    view.answer({ Value(), std::nullopt });
    ASSERT_EQ(view.sent.size(), 5u);
    EXPECT_EQ(view.sent[4], callbackText(5));
}

TEST(ScriptPipelinePieces, TheKindDecidesWhatIsCarriedTogether)
{
    // The line break before the closing bracket keeps a line comment at the end of a script from
    // swallowing the bracket.
    EXPECT_EQ(TSRScriptPipeline::pieceFor(callback(1)), "function(){return (" + callbackText(1) + "\n)}");
    EXPECT_EQ(fetch("a();").text,
        "try{tessara.require('tessara/exec').nativeEvalAndFetch(function(){a();})}catch(e){console.log('exception "
        "nativeEvalAndFetch : '+e);};");
    // A try statement cannot stand inside a return expression. The piece therefore moves the try
    // into the function and returns the call within it, so the value reaches the shared result and
    // an exception stays with its own script.
    EXPECT_EQ(TSRScriptPipeline::pieceFor(fetch("a();")),
        "function(){try{return (tessara.require('tessara/exec').nativeEvalAndFetch(function(){a();})\n)}catch(e){console.log('exception "
        "nativeEvalAndFetch : '+e);}}");
    // A plain script travels alone whatever its text looks like; so does a large one.
    for (const std::string& text : { std::string("document.title"), callbackText(1), fetch("a();").text })
        EXPECT_FALSE(TSRScriptPipeline::pieceFor(TSRBridgeScript::plain(text))) << text;
    EXPECT_FALSE(TSRScriptPipeline::pieceFor(TSRBridgeScript::callback(std::string(TSRScriptPipeline::kLargestPiece + 1, 'x'))));
}

} // namespace
