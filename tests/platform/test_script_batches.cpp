// Shared evaluations of bridge scripts, run by a real JavaScriptCore against a small
// stand-in for the page's bridge.
#include "core/TSRScriptPipeline.h"
#include "platform/gtk/JavaScriptValue.h"

#include <gtest/gtest.h>

using namespace tsr;

namespace {

// The message goes into the script as JavaScript source, so callers pass a literal: "null" gives
// null, while "\"why\"" gives a string. The id lands between single quotes unescaped and so must
// not contain one.
TSRBridgeScript callback(const std::string& id, int status, const std::string& message)
{
    return TSRBridgeScript::callback(
        "tessara.require('tessara/exec').nativeCallback('" + id + "'," + std::to_string(status) + "," + message + ",0, 1)");
}

TSRBridgeScript fetchWrapped(const std::string& body) { return TSRBridgeScript::evaluateAndFetch(body); }

class ScriptBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_context = jsc_context_new();
        // Records what runs; a callback answers a batch text when its id asks for one.
        run("var log = [];"
            "var console = { log: function (m) { log.push('console: ' + m); } };"
            "var tessara = { require: function () { return {"
            "  nativeCallback: function (id, status, message) {"
            "    if (id === 'throws') throw new Error('callback failed');"
            "    log.push(id + ':' + JSON.stringify(message));"
            "    return id === 'batch' ? '[[\"next\",\"S\",\"a\",[]]]' : undefined; },"
            "  nativeEvalAndFetch: function (f) { f(); return '[[\"fetched\",\"S\",\"a\",[]]]'; } }; } };");
    }
    void TearDown() override { g_object_unref(m_context); }

    Value run(const std::string& script)
    {
        // The context keeps an exception until it is cleared. Clearing it first means exception()
        // reports on the latest run only.
        jsc_context_clear_exception(m_context);
        JSCValue* value = jsc_context_evaluate(m_context, script.c_str(), static_cast<gssize>(script.size()));
        Value result = gtk::valueFromJavaScript(value);
        g_object_unref(value);
        return result;
    }
    std::string exception()
    {
        JSCException* exception = jsc_context_get_exception(m_context);
        if (!exception)
            return "";
        // The text is a new allocation freed below, while the exception stays owned by the context
        // and is not released here.
        char* text = jsc_exception_to_string(exception);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    JSCContext* m_context = nullptr;
};

TEST_F(ScriptBatchTest, EachPieceRunsInOrderAndAnswersItsOwnValue)
{
    const std::string batch = TSRScriptPipeline::batchScript({
        *TSRScriptPipeline::pieceFor(callback("a", 1, "{\"x\":[1,2]}")),
        *TSRScriptPipeline::pieceFor(callback("throws", 1, "null")),
        *TSRScriptPipeline::pieceFor(callback("batch", 9, "\"why\"")),
        *TSRScriptPipeline::pieceFor(fetchWrapped("log.push('body ran');\n")),
        *TSRScriptPipeline::pieceFor(fetchWrapped("throw new Error('body failed');")),
    });
    const Value answers = run(batch);
    EXPECT_EQ(exception(), "");
    // One slot per piece, in order. Callback "a" returns undefined and shows as null; the two
    // pieces that throw also give null without stopping those after them. Batch texts arrive as
    // strings, not as parsed arrays.
    EXPECT_EQ(answers.dump(), R"([null,null,"[[\"next\",\"S\",\"a\",[]]]","[[\"fetched\",\"S\",\"a\",[]]]",null])");
    // "throws" leaves no entry because it throws before reaching log.push. The failing fetch body
    // is reported through console.log instead.
    EXPECT_EQ(run("log").dump(),
        R"(["a:{\"x\":[1,2]}","batch:\"why\"","body ran","console: exception nativeEvalAndFetch : Error: body failed"])");
}

TEST_F(ScriptBatchTest, AScriptThatLeavesItsFunctionBreaksTheSyntaxInsteadOfRunningOutside)
{
    // The body closes a function and its try block, logs, then opens a matching pair again, so
    // simple wrapping text around it would still balance. pieceFor accepts it, leaving the batch's
    // own form to stop it.
    const TSRBridgeScript oddFetch = fetchWrapped("a();})}catch(e){};log.push('outside');try{(function(){");
    ASSERT_TRUE(TSRScriptPipeline::pieceFor(oddFetch));
    run(TSRScriptPipeline::batchScript({ *TSRScriptPipeline::pieceFor(oddFetch), *TSRScriptPipeline::pieceFor(callback("b", 1, "2")) }));
    EXPECT_NE(exception().find("SyntaxError"), std::string::npos) << exception();
    // A syntax error is found before any statement runs, so even the well-formed callback "b"
    // leaves no entry.
    EXPECT_EQ(run("log").dump(), "[]") << "part of the shared evaluation ran";
}

} // namespace
