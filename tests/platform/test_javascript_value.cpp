// Values coming from the page (script message bodies, evaluation results) as the native
// side sees them, read from a real JavaScriptCore context.
#include "platform/gtk/JavaScriptValue.h"

#include "base/Base64.h"
#include "base/JsonHelpers.h"

#include <gtest/gtest.h>

using namespace tsr;
using tsr::gtk::messageFromJavaScript;
using tsr::gtk::valueFromJavaScript;

namespace {

// Runs small scripts in a real JavaScriptCore context and checks the native Value that each result
// turns into, mostly by comparing its JSON dump. Every script goes through evaluate(), which takes
// one of two readers: valueFromJavaScript for ordinary results, or messageFromJavaScript, which
// also turns tagged ArrayBuffer objects among a message's arguments into binary values. GoogleTest
// builds a new fixture for each test, so evaluations within one test share a context, while
// globals or a pending exception cannot reach the next test.
class JavaScriptValueTest : public ::testing::Test {
protected:
    void SetUp() override { m_context = jsc_context_new(); }
    void TearDown() override { g_object_unref(m_context); }

    // The JSCValue is released before the result is returned, so the converted Value must not
    // depend on it. The default reader applies unless a test passes the message one.
    Value evaluate(const char* script, Value (*read)(JSCValue*) = valueFromJavaScript)
    {
        // A length of -1 means the script is NUL-terminated, so a script cannot contain a raw NUL
        // byte.
        JSCValue* value = jsc_context_evaluate(m_context, script, -1);
        Value converted = read(value);
        g_object_unref(value);
        // Checked after the read, so an exception raised by the conversion counts as well as one
        // from the script. It has to be an EXPECT, because ASSERT macros need a function returning
        // void.
        EXPECT_EQ(jsc_context_get_exception(m_context), nullptr) << "an exception was left behind by " << script;
        return converted;
    }

    JSCContext* m_context = nullptr;
};

TEST_F(JavaScriptValueTest, PlainValuesReadAsJsonWouldCarryThem)
{
    struct Case {
        const char* script;
        const char* json;
    };
    // Undefined and functions keep their place in an array as null but vanish as object members,
    // and numbers without a JSON form become null. A toJSON method decides the result, which is
    // also how the Date turns into text.
    const Case cases[] = {
        { "undefined", "null" },
        { "null", "null" },
        { "'text with \"quotes\" and ü'", R"("text with \"quotes\" and ü")" },
        { "''", R"("")" },
        { "42", "42" },
        { "-0", "0" },
        { "1.5", "1.5" },
        { "NaN", "null" },
        { "-Infinity", "null" },
        { "true", "true" },
        { "[1, 'a', [false, null]]", R"([1,"a",[false,null]])" },
        { "[undefined, function () {}, , 3]", "[null,null,null,3]" },
        { "({ a: 1, b: { c: 'd' }, u: undefined, f: function () {} })", R"({"a":1,"b":{"c":"d"}})" },
        { "({ when: new Date(0) })", R"({"when":"1970-01-01T00:00:00.000Z"})" },
        { "({ toJSON: function () { return 'own form'; } })", R"("own form")" },
        { "['id', 'Service', 'action', [{ TSRType: 'ArrayBuffer', data: 'AAE=' }]]",
            R"(["id","Service","action",[{"TSRType":"ArrayBuffer","data":"AAE="}]])" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(c.script).dump(), c.json) << c.script;
}

TEST_F(JavaScriptValueTest, ByteBuffersBecomeBinaryValuesOfExactlyTheirBytes)
{
    Value buffer = evaluate("new Uint8Array([0, 1, 254, 255]).buffer");
    ASSERT_TRUE(buffer.is_binary());
    EXPECT_EQ(buffer.get_binary(), (Bytes { 0, 1, 254, 255 }));

    // A view covers only its own window of the underlying buffer.
    Value view = evaluate("new Uint8Array([9, 8, 7, 6, 5]).subarray(1, 3)");
    // subarray(1, 3) covers indexes 1 and 2, so 9, 6 and 5 must not appear.
    ASSERT_TRUE(view.is_binary());
    EXPECT_EQ(view.get_binary(), (Bytes { 8, 7 }));

    // The size counts bytes, not elements: one 16-bit element gives 2. The contents are not
    // compared because their order follows the machine's endianness.
    Value wide = evaluate("new Uint16Array([0x0102])");
    ASSERT_TRUE(wide.is_binary());
    EXPECT_EQ(wide.get_binary().size(), 2u);

    // A buffer without bytes must still be binary, not null.
    Value empty = evaluate("new ArrayBuffer(0)");
    ASSERT_TRUE(empty.is_binary());
    EXPECT_TRUE(empty.get_binary().empty());

}

TEST_F(JavaScriptValueTest, CyclesAndFunctionsBecomeNullWithoutAnExceptionLeftBehind)
{
    // One cycle turns the whole value into null, not just the member that closes it, so the name
    // is lost too.
    EXPECT_TRUE(evaluate("(function () { const a = { name: 'a' }; a.self = a; return a; })()").is_null());
    EXPECT_TRUE(evaluate("(function () { const a = []; a.push(a); return a; })()").is_null());
    EXPECT_TRUE(evaluate("(function () {})").is_null());
}

TEST_F(JavaScriptValueTest, ValuesAreReadLikeAllPageInput)
{
    // Nested at most kMaxJsonDepth deep (deeper values become null, however the engine's
    // writer copes with them), and a lone surrogate becomes U+FFFD instead of failing the
    // whole value, in messages with byte buffers as well.
    const std::string fffd = "\xef\xbf\xbd";
    // Wraps the number 1 in the given number of arrays; nested(3) yields [[[1]]]. The temporary
    // string behind c_str() lives until evaluate() has returned.
    auto nested = [&](int levels) {
        return evaluate(("(function () { let a = 1; for (let i = 0; i < " + std::to_string(levels) + "; ++i) a = [a]; return a; })()").c_str());
    };
    const Value atLimit = nested(kMaxJsonDepth);
    ASSERT_TRUE(atLimit.is_array());
    // One opening and one closing bracket per level plus the digit: three levels would give 7
    // characters.
    EXPECT_EQ(atLimit.dump().size(), 2u * kMaxJsonDepth + 1);
    // A single level too many makes the outermost value null; the array is not cut off at the
    // limit.
    EXPECT_TRUE(nested(kMaxJsonDepth + 1).is_null());
    EXPECT_TRUE(nested(5000).is_null());
    EXPECT_TRUE(nested(100000).is_null());

    EXPECT_EQ(evaluate(R"(['a\ud800b', { ['k\udc00']: '\ud83d\ude00\ud83d' }])"),
        Value::array({ "a" + fffd + "b", Value { { "k" + fffd, "\xf0\x9f\x98\x80" + fffd } } }));
    const Value message = evaluate(R"(['id', 'S', 'a', [{ TSRType: 'ArrayBuffer', data: 'AQ==' }, 'cut \ud83d']])", messageFromJavaScript);
    ASSERT_TRUE(message[3][0].is_binary());
    EXPECT_EQ(message[3][1], "cut " + fffd);
}

TEST_F(JavaScriptValueTest, InheritedMembersAreNotCopied)
{
    Value value = evaluate("(function () { const base = { inherited: 1 }; const o = Object.create(base); o.own = 2; return o; })()");
    EXPECT_EQ(value.dump(), R"({"own":2})");
}

TEST_F(JavaScriptValueTest, LargeStringsArriveWhole)
{
    // Checking the tail as well as the length shows that the end of the text arrived and not
    // merely enough characters.
    Value value = evaluate("'x'.repeat(5 * 1024 * 1024) + 'end'");
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.get_ref<const std::string&>().size(), 5u * 1024 * 1024 + 3);
    EXPECT_EQ(value.get_ref<const std::string&>().substr(5u * 1024 * 1024), "end");
}

TEST_F(JavaScriptValueTest, MessagesCarryTheArgumentsArrayBufferObjectsAsBytes)
{
    struct Case {
        const char* what;
        const char* script;
        const char* json; // byte buffers written by the JSON library as {"bytes":[...],"subtype":null}
    };
    // Conversion applies to objects directly inside the array at index 3, when TSRType is
    // 'ArrayBuffer' and data is strict Base64 text. 'AAH/' decodes to 0, 1, 255. A candidate that
    // does not qualify stays an ordinary object, and the rest of the message is unaffected.
    const Case cases[] = {
        { "an argument", "['id', 'S', 'a', ['x', { TSRType: 'ArrayBuffer', data: 'AAH/' }, 3]]",
            R"(["id","S","a",["x",{"bytes":[0,1,255],"subtype":null},3]])" },
        { "an empty buffer", "[null, 'S', 'a', [{ TSRType: 'ArrayBuffer', data: '' }]]",
            R"([null,"S","a",[{"bytes":[],"subtype":null}]])" },
        { "other members do not matter", "['id', 'S', 'a', [{ TSRType: 'ArrayBuffer', data: 'AQ==', more: 1 }]]",
            R"(["id","S","a",[{"bytes":[1],"subtype":null}]])" },
        { "text that is not strict Base64 stays as it is", "['id', 'S', 'a', [{ TSRType: 'ArrayBuffer', data: 'AQ= =' }]]",
            R"(["id","S","a",[{"TSRType":"ArrayBuffer","data":"AQ= ="}]])" },
        { "data that is not text stays as it is", "['id', 'S', 'a', [{ TSRType: 'ArrayBuffer', data: 7 }]]",
            R"(["id","S","a",[{"TSRType":"ArrayBuffer","data":7}]])" },
        { "nested objects stay as they are", "['id', 'S', 'a', [{ inner: { TSRType: 'ArrayBuffer', data: 'AQ==' } }]]",
            R"(["id","S","a",[{"inner":{"TSRType":"ArrayBuffer","data":"AQ=="}}]])" },
        { "outside the arguments nothing changes", "[{ TSRType: 'ArrayBuffer', data: 'AQ==' }, 'S', 'a', []]",
            R"([{"TSRType":"ArrayBuffer","data":"AQ=="},"S","a",[]])" },
        { "holes and functions as in JSON", "['id', 'S', 'a', [undefined, function () {}], undefined]",
            R"(["id","S","a",[null,null],null])" },
        { "not a command", "({ TSRType: 'ArrayBuffer', data: 'AQ==' })", R"({"TSRType":"ArrayBuffer","data":"AQ=="})" },
        { "no argument list", "['id', 'S', 'a', 'x']", R"(["id","S","a","x"])" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(c.script, messageFromJavaScript).dump(), c.json) << c.what;
}

TEST_F(JavaScriptValueTest, LargeArrayBufferObjectsDecodeAcrossPieces)
{
    // 3 MiB and a bit: the Base64 text spans several pieces and ends in padding.
    Bytes payload(3 * 1024 * 1024 + 1);
    // The shifted term makes neighbouring 256-byte blocks differ: index 0 gives 0 but index 256
    // gives 1. With i * 31 alone the pattern would repeat every 256 bytes, and a block lost or
    // swapped for its neighbour could go unnoticed.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>((i * 31 + (i >> 8)) & 0xff);
    // 3 MiB divides evenly by three, so the one extra byte forces a final group ending in "==",
    // for 4194308 characters in all.
    const std::string script
        = "['id', 'File', 'write', ['url', { TSRType: 'ArrayBuffer', data: '" + base64::encode(payload) + "' }]]";
    Value message = evaluate(script.c_str(), messageFromJavaScript);
    ASSERT_TRUE(message[3][1].is_binary());
    // Refers to storage inside message, which must stay alive and unchanged while bytes is used.
    const Bytes& bytes = message[3][1].get_binary();
    ASSERT_EQ(bytes.size(), 3u * 1024 * 1024 + 1);
    EXPECT_TRUE(bytes == payload);

    // A bad character far into the text leaves the object as it is.
    Value broken = evaluate("['id', 'S', 'a', [{ TSRType: 'ArrayBuffer', data: 'A'.repeat(2 * 1024 * 1024) + '!AAA' }]]",
        messageFromJavaScript);
    // The 2097152 leading characters are valid Base64 and the total length is still a multiple of
    // four, so only the '!' spoils the text. Whatever was decoded before it must not surface as a
    // partial binary value.
    EXPECT_TRUE(broken[3][0].is_object());
}

} // namespace
