#include "base/Base64.h"
#include "base/JsonHelpers.h"
#include "base/LogCapture.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRPluginResult.h"

#include <gtest/gtest.h>

using namespace tsr;

namespace {

Value arrayBuffer(const std::string& base64Data)
{
    return Value { { "TSRType", "ArrayBuffer" }, { "data", base64Data } };
}

// JSON text of `levels` nested arrays (or objects, each under the key "k") around 1.
std::string nestedText(int levels, bool objects = false)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += objects ? R"({"k":)" : "[";
    text += "1";
    text.append(static_cast<std::size_t>(levels), objects ? '}' : ']');
    return text;
}

} // namespace

TEST(BridgeCommand, BuildsFromWireArray)
{
    auto command = TSRInvokedUrlCommand::commandFromJson(Value::parse(R"(["File1","File","read",["a",2]])"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->callbackId(), "File1");
    EXPECT_EQ(command->className(), "File");
    EXPECT_EQ(command->methodName(), "read");
    EXPECT_EQ(command->arguments(), Value::parse(R"(["a",2])"));
}

TEST(BridgeCommand, NullCallbackIdIsAbsent)
{
    auto command = TSRInvokedUrlCommand::commandFromJson(Value::parse(R"([null,"File","read",[]])"));
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->callbackId().has_value());
}

TEST(BridgeCommand, MalformedWireArraysAreDroppedWithOneLogLine)
{
    const char* cases[] = {
        R"(["id","File","read"])",
        R"([])",
        R"({"a":1})",
        R"(["id",5,"read",[]])",
        R"(["id","File",null,[]])",
        R"([7,"File","read",[]])",
        R"(["id","File","read",[{"TSRType":"ArrayBuffer","data":"not base64!"}]])",
        R"(["id","File","read",[{"TSRType":"ArrayBuffer","data":5}]])",
    };
    for (const char* text : cases) {
        LogCapture log;
        EXPECT_FALSE(TSRInvokedUrlCommand::commandFromJson(Value::parse(text))) << text;
        EXPECT_EQ(log.lines().size(), 1u) << text;
    }
}

TEST(BridgeCommand, MessageBodyMayBeTheArrayOrItsJsonText)
{
    // The same command as posted by the page-side bridge (text) and as an array.
    const std::string text = R"(["Echo7","Echo","echo",["a",{"b":[1,null]},{"TSRType":"ArrayBuffer","data":"AAEC"}]])";
    for (const Value& body : { Value(text), Value::parse(text) }) {
        auto command = TSRInvokedUrlCommand::commandFromMessage(body);
        ASSERT_TRUE(command) << body.dump();
        EXPECT_EQ(command->callbackId(), "Echo7");
        EXPECT_EQ(command->className(), "Echo");
        EXPECT_EQ(command->methodName(), "echo");
        EXPECT_EQ(command->arguments()[1], Value::parse(R"({"b":[1,null]})"));
        ASSERT_TRUE(command->arguments()[2].is_binary());
        EXPECT_EQ(command->arguments()[2].get_binary(), (Bytes { 0, 1, 2 }));
    }
}

TEST(BridgeCommand, MessageTextThatIsNoCommandIsDroppedWithOneLogLine)
{
    // Text that does not parse, parses to something else, or to a malformed command; and a
    // bare string that merely looks like a list.
    const char* cases[] = { "", "not json", R"(["id","File","read",[])", R"({"a":1})", R"("["id","File","read",[]]")",
        R"(["id","File","read"])", "42" };
    for (const char* text : cases) {
        LogCapture log;
        EXPECT_FALSE(TSRInvokedUrlCommand::commandFromMessage(Value(text))) << text;
        EXPECT_EQ(log.lines().size(), 1u) << text;
    }
}

TEST(BridgeCommand, CommandTextGivesWhatItsParsedArrayGives)
{
    // Text in the bridge's own shape is read without the JSON reader for the whole message;
    // everything else takes the full reader. Either way the command (or the refusal and its
    // log line) is the one the parsed array gives.
    const char* cases[] = {
        R"(["Echo7","Echo","echo",[5]])",
        " [ null , \"Echo\" ,\n\"echo\" , [ ] ] \n",
        R"(["id","Echo","echo",[[1,2],{"TSRType":"ArrayBuffer","data":"AAEC"},"x\"y"]])",
        R"(["a\"b","Echo","echo",[1]])",
        R"(["Ech\u006f","Echo","echo",[]])",
        "[\"\xc3\xa9\",\"Echo\",\"echo\",[]]",
        R"(["id","Echo","echo",[1],"extra"])",
        R"(["id","Echo","echo",{"a":1}])",
        R"(["id","Echo","echo","text"])",
        R"(["id","Echo","echo",[1]]])",
        R"(["id","Echo","echo",[1],])",
        R"(["id","Echo","echo",[{"TSRType":"ArrayBuffer","data":"A"}]])",
        R"(["id",1,"echo",[]])",
        R"([nul,"Echo","echo",[]])",
        R"(["id","Echo","echo",[1])",
    };
    for (const char* text : cases) {
        LogCapture fromTextLog;
        auto fromText = TSRInvokedUrlCommand::commandFromMessage(Value(text));
        const auto fromTextLines = fromTextLog.lines();
        LogCapture fromArrayLog;
        Value parsed = Value::parse(text, nullptr, false);
        auto fromArray = TSRInvokedUrlCommand::commandFromJson(parsed.is_discarded() ? Value(text) : parsed);
        ASSERT_EQ(fromText.has_value(), fromArray.has_value()) << text;
        EXPECT_EQ(fromTextLines, fromArrayLog.lines()) << text;
        if (fromText) {
            EXPECT_EQ(fromText->wireArray(), fromArray->wireArray()) << text;
        }
    }
}

TEST(BridgeCommand, CommandTextNestedBeyondTheLimitIsRefusedWithOneLogLine)
{
    // The whole text may nest kMaxJsonDepth levels (the command array and its arguments
    // array included), whichever reader takes it: the bridge's own shape, or the full reader
    // for an id with an escape. Deeper text never becomes a value, so nothing ever copies it.
    struct Case {
        const char* name;
        int levels;
        bool objects;
        bool accepted;
    };
    const Case cases[] = {
        { "arrays at the limit", kMaxJsonDepth, false, true },
        { "objects at the limit", kMaxJsonDepth, true, true },
        { "arrays one level deeper", kMaxJsonDepth + 1, false, false },
        { "objects one level deeper", kMaxJsonDepth + 1, true, false },
        { "arrays 100,000 deep", 100000, false, false },
        { "objects 100,000 deep", 100000, true, false },
    };
    for (const auto& item : cases) {
        for (const char* id : { R"("Deep1")", R"("Dee\u0070")" }) {
            SCOPED_TRACE(std::string(item.name) + " with the id " + id);
            const std::string text = std::string("[") + id + R"(,"Echo","echo",[)" + nestedText(item.levels - 2, item.objects) + "]]";
            LogCapture log;
            auto command = TSRInvokedUrlCommand::commandFromMessage(Value(text));
            ASSERT_EQ(command.has_value(), item.accepted);
            if (command) {
                EXPECT_TRUE(log.lines().empty());
                // The deepest value a page can hand over is copied and written like any other.
                const Value copy = command->argumentAtIndex(0);
                EXPECT_EQ(copy, command->arguments()[0]);
                EXPECT_TRUE(writeCompact(command->wireArray()));
            } else {
                ASSERT_EQ(log.lines().size(), 1u);
                EXPECT_TRUE(log.lines()[0].starts_with("ERROR: Dropping command that is not a four-element array: "));
            }
        }
    }
}

TEST(BridgeCommand, LoneSurrogatesInCommandTextAreReadAsReplacementCharacters)
{
    // JSON.stringify writes half of a surrogate pair (text cut between the two) as an
    // escape; the command runs with U+FFFD in its place, whichever reader takes the text.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        const char* text;
        std::string callbackId;
        Value arguments;
    };
    const Case cases[] = {
        { R"(["Echo1","Echo","echo",["cut \ud83d"]])", "Echo1", Value::array({ "cut " + fffd }) },
        { R"(["Echo2","Echo","echo",["\ude00 first",{"k\udbff":"\ud800\ud800\udc00"}]])", "Echo2",
            Value::array({ fffd + " first", Value { { "k" + fffd, fffd + "\xf0\x90\x80\x80" } } }) },
        // Reversed halves are two lone ones; an escaped backslash starts no escape.
        { R"(["Echo3","Echo","echo",["\ude00\ud83d","\\ud800","\\\ud800"]])", "Echo3",
            Value::array({ fffd + fffd, "\\ud800", "\\" + fffd }) },
        { R"(["Ech\u006f4","Echo","echo",["\uD800"]])", "Echo4", Value::array({ fffd }) },
        { R"(["Echo5\udfff","Echo","echo",[]])", "Echo5" + fffd, Value::array() },
    };
    for (const auto& item : cases) {
        LogCapture log;
        auto command = TSRInvokedUrlCommand::commandFromMessage(Value(item.text));
        ASSERT_TRUE(command) << item.text;
        EXPECT_EQ(command->callbackId(), item.callbackId) << item.text;
        EXPECT_EQ(command->className(), "Echo") << item.text;
        EXPECT_EQ(command->arguments(), item.arguments) << item.text;
        EXPECT_TRUE(log.lines().empty()) << item.text;
    }
    // Text that is broken apart from its surrogates is still refused.
    LogCapture log;
    EXPECT_FALSE(TSRInvokedUrlCommand::commandFromMessage(Value(R"(["Echo6","Echo","echo",["\ud800",]])")));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(BridgeCommand, TopLevelArrayBuffersBecomeBytes)
{
    Value arguments = Value::array({ arrayBuffer("AAEC"), Value { { "plain", true } }, arrayBuffer("/w=="),
        Value::array({ arrayBuffer("AAEC") }), Value { { "TSRType", "ArrayBuffer" } } });
    TSRInvokedUrlCommand command(arguments, "id", "S", "a");
    ASSERT_TRUE(command.valid());
    const Value& converted = command.arguments();
    ASSERT_TRUE(converted[0].is_binary());
    EXPECT_EQ(converted[0].get_binary(), (Bytes { 0, 1, 2 }));
    EXPECT_EQ(converted[1], (Value { { "plain", true } }));
    ASSERT_TRUE(converted[2].is_binary());
    EXPECT_EQ(converted[2].get_binary(), (Bytes { 0xff }));
    // Nested array buffers and objects without "data" stay as they are.
    EXPECT_TRUE(converted[3][0].is_object());
    EXPECT_TRUE(converted[4].is_object());
}

TEST(BridgeCommand, ArgumentAccessFallsBackToTheDefault)
{
    TSRInvokedUrlCommand command(Value::parse(R"(["text", null, 3, true])"), "id", "S", "a");
    EXPECT_EQ(command.argumentAtIndex(0, "d"), "text");
    EXPECT_EQ(command.argumentAtIndex(4, "d"), "d"); // index equal to the count
    EXPECT_EQ(command.argumentAtIndex(1, "d"), "d"); // null element
    EXPECT_TRUE(command.argumentAtIndex(1).is_null());
    EXPECT_EQ(command.argumentAtIndex(2, "d", ValueClass::String), "d"); // number asked as string
    EXPECT_EQ(command.argumentAtIndex(2, 0, ValueClass::Number), 3);
    EXPECT_EQ(command.argumentAtIndex(3, 0, ValueClass::Number), true); // booleans are numbers too
    EXPECT_EQ(command.argumentAtIndex(0, Value(), ValueClass::Number), Value());
    EXPECT_EQ(command.stringArgument(2, "x"), "x");
    EXPECT_TRUE(command.boolArgument(3));
    EXPECT_DOUBLE_EQ(command.numberArgument(2), 3);
}

TEST(PluginResult, MessagesEncodeAsScriptExpressions)
{
    struct Case {
        TSRPluginResult result;
        std::string expected;
    } cases[] = {
        { TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), "null" },
        { TSRPluginResult(), "null" },
        { TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus_OK, true), "true" },
        { TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, "say \"hi\"\n"), R"("say \"hi\"\n")" },
        { TSRPluginResult::resultWithStatusAsInt(TSRCommandStatus_OK, -7), "-7" },
        { TSRPluginResult::resultWithStatusAsNSUInteger(TSRCommandStatus_OK, 18446744073709551615ull), "18446744073709551615" },
        { TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, 0.5), "0.5" },
        { TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "a", 1 }, { "b", Value::array({ 1, "x" }) } }),
            R"({"a":1,"b":[1,"x"]})" },
        { TSRPluginResult::resultWithStatusToErrorObject(TSRCommandStatus_ERROR, 5), R"({"code":5})" },
        { TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus_OK, Bytes { 'h', 'i', '!' }),
            R"({"TSRType":"ArrayBuffer","data":"aGkh"})" },
        { TSRPluginResult::resultWithStatusAsMultipart(TSRCommandStatus_OK, Value::array({ "s", Value::binary({ 1, 2 }), 3 })),
            R"({"TSRType":"MultiPart","messages":["s",{"TSRType":"ArrayBuffer","data":"AQI="},3]})" },
        // A byte buffer anywhere in a message travels as an array-buffer object.
        { TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "bytes", Value::binary({ 0xff }) } }),
            R"({"bytes":{"TSRType":"ArrayBuffer","data":"/w=="}})" },
        // Invalid UTF-8 in a plugin's text is replaced, never dropped or thrown.
        { TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::string("a\xff")), "\"a\xef\xbf\xbd\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.argumentsAsJSON(), c.expected);
}

TEST(PluginResult, CallbackScriptHasTheWireForm)
{
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, "x");
    EXPECT_FALSE(result.keepCallback());
    EXPECT_EQ(result.callbackScript("Echo1"), "tessara.require('tessara/exec').nativeCallback('Echo1',1,\"x\",0, 1)");
    auto streaming = TSRPluginResult::resultWithStatusAsInt(TSRCommandStatus_ERROR, 3);
    streaming.setKeepCallbackAsBool(true);
    EXPECT_EQ(streaming.callbackScript("a.b_c-9"), "tessara.require('tessara/exec').nativeCallback('a.b_c-9',9,3,1, 1)");
}

TEST(PluginResult, StatusTextTable)
{
    EXPECT_EQ(TSRPluginResult::statusText(TSRCommandStatus_NO_RESULT), "No result");
    EXPECT_EQ(TSRPluginResult::statusText(TSRCommandStatus_MALFORMED_URL_EXCEPTION), "Malformed url");
    EXPECT_EQ(TSRPluginResult::statusText(TSRCommandStatus_ERROR), "Error");
    EXPECT_EQ(TSRPluginResult::statusText(10), "");
}

namespace tsr {
namespace {

TEST(BridgeResult, ErrorResultGivesDetailsThenCodeThenMessage)
{
    const auto details = errorResult(Error::withDetails(Value::object({ { "status", -1 } }), "ignored"));
    EXPECT_EQ(details.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(details.message(), Value::object({ { "status", -1 } }));
    const auto code = errorResult(Error::withCode(1, "not found"), TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(code.status(), TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(code.message(), Value(1));
    EXPECT_EQ(errorResult(Error::withMessage("bad input")).message(), Value("bad input"));
}

} // namespace
} // namespace tsr
