/*
 * Holds the JSON writers and readers to exact texts, exact log lines and the library's own parse
 * and dump. The tsr_ functions log one line when they fail, while writeCompact and readPageJson
 * report only through what they return, so many tests install a LogCapture before the call and
 * look at its lines afterwards. Tables of fixed cases cover unwritable values, broken texts,
 * nesting limits and surrogate escapes. Random documents and byte strings from fixed seeds then
 * compare the writers with the library over thousands of inputs.
 */
#include "base/JsonHelpers.h"
#include "base/LogCapture.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <random>

namespace tsr {
namespace {

TEST(JsonHelpers, ArrayIsWrittenCompactly)
{
    LogCapture log;
    const Value array = Value::array({ 1, "two \"quoted\"", true, nullptr, Value::object({ { "k", Value::array({ 1.5 }) } }) });
    // The exact text shows that no space follows a comma or colon and that the inner quotes are
    // escaped again.
    EXPECT_EQ(tsr_JSONString(array), R"([1,"two \"quoted\"",true,null,{"k":[1.5]}])");
    EXPECT_TRUE(log.lines().empty());
}

TEST(JsonHelpers, DictionaryIsPrettyPrinted)
{
    const Value dictionary = Value::object({ { "a", 1 }, { "b", Value::array({ "x" }) } });
    const auto text = tsr_JSONStringPretty(dictionary);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos);
    // Two spaces before the key pin the indent; the order of keys and the rest of the layout are
    // left to the round trip below.
    EXPECT_NE(text->find("  \"a\""), std::string::npos) << *text;
    EXPECT_EQ(Value::parse(*text), dictionary);
}

// One value that must not be written. The description is only the part after the log prefix,
// because the array writer and the dictionary writer must give the same reason behind different
// prefixes.
struct WriteFailure {
    const char* name;
    Value value;
    std::string description;
};

// Each value that JSON cannot carry makes both writers fail with one exact log line.
TEST(JsonHelpers, UnwritableValuesLogAndGiveNothing)
{
    // Every value here has an array at the top, since the loop expects the NSArray prefix for it.
    // In "ok\xff" the bad byte follows two good ones, hence index 2; "\xc3" opens a two-byte
    // character that never ends, hence the incomplete string.
    const std::vector<WriteFailure> cases = {
        { "bytes at top of array", Value::array({ makeBytes({ 1, 2 }) }), "Invalid type in JSON write (byte buffer)" },
        { "bytes deep inside", Value::array({ Value::object({ { "x", Value::array({ 1, makeBytes({}) }) } }) }),
            "Invalid type in JSON write (byte buffer)" },
        { "invalid UTF-8 in a string", Value::array({ std::string("ok\xff") }), "invalid UTF-8 byte at index 2: 0xFF" },
        { "invalid UTF-8 in a key", Value::array({ Value::object({ { std::string("\xc3"), 1 } }) }),
            "incomplete UTF-8 string; last byte: 0xC3" },
        { "not a number", Value::array({ std::nan("") }), "Invalid number value (NaN or infinity) in JSON write" },
        { "infinity", Value::array({ Value::object({ { "x", HUGE_VAL } }) }), "Invalid number value (NaN or infinity) in JSON write" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A new capture for each case keeps the lines of one case out of the next.
        LogCapture log;
        EXPECT_FALSE(tsr_JSONString(item.value));
        // Comparing the whole vector also proves that exactly one line was logged.
        EXPECT_EQ(log.lines(), std::vector<std::string> { "NSArray JSONString error: " + item.description });
        log.clear();

        // The object around the value puts the fault one level deeper and selects the other
        // prefix; the reason must stay the same.
        const Value dictionary = Value::object({ { "inner", item.value } });
        EXPECT_FALSE(tsr_JSONStringPretty(dictionary));
        EXPECT_EQ(log.lines(), std::vector<std::string> { "NSDictionary JSONString error: " + item.description });
        log.clear();

        // The capture was cleared just before, so an empty log here means that writeCompact itself
        // refuses without logging.
        EXPECT_FALSE(writeCompact(item.value));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(JsonHelpers, VeryDeepValuesAreRefusedNotOverflowed)
{
    Value deep = Value::array();
    // Builds from the inside out, ending with 5001 levels. The move matters: a copy would walk all
    // the levels built so far on every pass, and by recursion.
    for (int i = 0; i < 5000; ++i)
        deep = Value::array({ std::move(deep) });
    EXPECT_FALSE(writeCompact(deep));

    // The brackets balance, so this is well-formed JSON and depth is the only reason to refuse it.
    const std::string text = std::string(100000, '[') + std::string(100000, ']');
    LogCapture log;
    EXPECT_FALSE(tsr_JSONObject(text));
    EXPECT_EQ(log.lines().size(), 1u);
}

// Gives that many arrays inside each other, the innermost one empty: 3 levels become "[[[]]]".
std::string nestedArrays(int levels)
{
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonHelpers, PageReaderHoldsEveryTextToTheDepthLimit)
{
    struct Case {
        std::string text;
        int maxDepth;
        bool accepted;
    };
    // Objects must count towards the limit just as arrays do. Each pass opens one more object, so
    // the text has one level more than the limit, with a 1 in the innermost.
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < kMaxJsonDepth + 1; ++i)
            text += R"({"k":)";
        return text + "1" + std::string(kMaxJsonDepth + 1, '}');
    }();
    // The limit itself is accepted and one level more is refused, both for the default limit and
    // for a limit of 5 passed by the caller.
    const Case cases[] = {
        { nestedArrays(kMaxJsonDepth), kMaxJsonDepth, true },
        { nestedArrays(kMaxJsonDepth + 1), kMaxJsonDepth, false },
        { nestedArrays(100000), kMaxJsonDepth, false },
        { deepObject, kMaxJsonDepth, false },
        { nestedArrays(5), 5, true },
        { nestedArrays(6), 5, false },
    };
    for (const auto& item : cases) {
        // Only the first 12 characters go into the trace, since a text here can be 200000
        // characters long.
        SCOPED_TRACE(item.text.substr(0, 12) + " with the limit " + std::to_string(item.maxDepth));
        LogCapture log;
        std::string error;
        const auto value = readPageJson(item.text, &error, item.maxDepth);
        EXPECT_EQ(value.has_value(), item.accepted);
        // On success the error string must stay empty, not merely be ignored.
        EXPECT_EQ(error, item.accepted ? "" : "Too deeply nested JSON text");
        // tsr_JSONObject is called without a limit of its own, so it can be compared only in the
        // cases that use the default one.
        if (item.maxDepth == kMaxJsonDepth) {
            EXPECT_EQ(tsr_JSONObject(item.text).has_value(), item.accepted);
        }
        // readPageJson logs nothing even when it refuses. The single line comes from
        // tsr_JSONObject, so a text refused under the limit of 5 leaves the log empty.
        EXPECT_EQ(log.lines().size(), item.maxDepth == kMaxJsonDepth && !item.accepted ? 1u : 0u);
    }
}

// Runs body on a thread with a stack of the given size and waits for it.
void onSmallStack(std::size_t stackSize, void (*body)())
{
    // ASSERT returns from the enclosing function, which is possible only because this one returns
    // void.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackSize), 0);
    pthread_t thread;
    // pthread_create passes one void pointer, so the function pointer travels as that argument and
    // is cast back on the new thread. This is also why body must be a plain function or a lambda
    // that captures nothing.
    ASSERT_EQ(pthread_create(&thread, &attributes, [](void* argument) -> void* {
        reinterpret_cast<void (*)()>(argument)();
        return nullptr;
    }, reinterpret_cast<void*>(body)), 0);
    // The attributes are needed only while the thread is created, so they can go before the join.
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

TEST(JsonHelpers, TheDeepestPageValueIsCopiedComparedAndWrittenOnASmallStack)
{
    // The library copies, compares and writes by recursion, so the depth limit is what keeps
    // page values within the stack: the deepest one the readers accept takes less than a
    // quarter of the 8 MiB that the main thread and the worker threads have. Its destructor
    // works without recursion, even on a value far deeper than any reader builds.
    onSmallStack(2 << 20, [] {
        // The stack is 2 << 20 bytes, or 2 MiB. The limit is taken from the reader's default, so
        // raising kMaxJsonDepth makes this test use deeper values too.
        const auto value = readPageJson(nestedArrays(kMaxJsonDepth));
        ASSERT_TRUE(value);
        const Value copy = *value;
        EXPECT_TRUE(copy == *value);
        // Each level writes one opening and one closing bracket and nothing else.
        EXPECT_EQ(copy.dump().size(), 2u * kMaxJsonDepth);
        EXPECT_TRUE(writeCompact(copy));
        // This value is only built by moves and then destroyed when the body ends. Copying,
        // comparing or writing it here would recurse through 200001 levels.
        Value deep = Value::array();
        for (int i = 0; i < 200000; ++i)
            deep = Value::array({ std::move(deep) });
    });
}

TEST(JsonHelpers, LoneSurrogateEscapesAreReadAsReplacementCharacters)
{
    // U+FFFD, the replacement character, as its three UTF-8 bytes.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        const char* text;
        Value value;
    };
    const Case cases[] = {
        { R"(["a\ud800b"])", Value::array({ "a" + fffd + "b" }) },
        { R"(["\udc00"])", Value::array({ fffd }) },
        { R"(["end\uDBFF"])", Value::array({ "end" + fffd }) },
        { R"(["\ud800\ud83d\ude00"])", Value::array({ fffd + "\xf0\x9f\x98\x80" }) },
        { R"(["\ude00\ud83d"])", Value::array({ fffd + fffd }) },
        { R"(["\ud800\u0041"])", Value::array({ fffd + "A" }) },
        { R"(["\\ud800","\\\ud800"])", Value::array({ "\\ud800", "\\" + fffd }) },
        { R"({"\ud800":"\ud83d\ude00"})", Value { { fffd, "\xf0\x9f\x98\x80" } } },
    };
    for (const auto& item : cases) {
        LogCapture log;
        EXPECT_EQ(readPageJson(item.text), item.value) << item.text;
        EXPECT_EQ(tsr_JSONObject(item.text), item.value) << item.text;
        EXPECT_TRUE(log.lines().empty()) << item.text;
    }
    // Other faults still fail the text.
    std::string error;
    // The text has both a lone surrogate and a trailing comma: replacing the first must not hide
    // the second.
    EXPECT_FALSE(readPageJson(R"(["\ud800",])", &error));
    EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
}

TEST(JsonHelpers, ObjectFailureLogCutsTheText)
{
    // The text is malformed from its second character on. The cut keeps the bracket and 1023 of
    // the x characters, so the line feed near the end never gets into the expected line.
    const std::string text = "[" + std::string(3000, 'x') + "\n]";
    LogCapture log;
    EXPECT_FALSE(tsr_JSONObject(text));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].ends_with(", Malformed Data: " + text.substr(0, 1024) + "[...]")) << log.lines()[0].size();
}

TEST(JsonHelpers, ObjectParsesArraysAndDictionaries)
{
    LogCapture log;
    EXPECT_EQ(tsr_JSONObject(R"([1,"a",{"b":null}])"), Value::parse(R"([1,"a",{"b":null}])"));
    // The doubled backslash hands the parser the escape itself, which it must decode to the two
    // bytes C3 A9. Blanks around the top-level value are allowed.
    EXPECT_EQ(tsr_JSONObject(" {\"\\u00e9\": [true]} "), Value::object({ { "\xc3\xa9", Value::array({ true }) } }));
    EXPECT_TRUE(log.lines().empty());
}

// A text that must not be read. The description is searched for inside the log line, not compared
// with the whole of it.
struct ReadFailure {
    const char* name;
    std::string text;
    std::string description;
};

TEST(JsonHelpers, ObjectFailuresLogDescriptionAndWholeInput)
{
    // The first three texts are valid JSON, refused only because the top-level value is neither an
    // array nor an object; the other three are syntax errors.
    const std::vector<ReadFailure> cases = {
        { "top-level number", "42", "JSON text did not start with array or object and option to allow fragments not set." },
        { "top-level string", "\"s\"", "JSON text did not start with array or object and option to allow fragments not set." },
        { "top-level null", "null", "JSON text did not start with array or object and option to allow fragments not set." },
        { "truncated", "[1,2", "syntax error while parsing array - unexpected end of input; expected ']'" },
        { "empty", "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { "trailing comma", "[1,]", "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        LogCapture log;
        EXPECT_FALSE(tsr_JSONObject(item.text));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The parser's description names the position; the rest of the line is fixed.
        const std::string prefix = "NSString JSONObject error: ";
        const std::string suffix = ", Malformed Data: " + item.text;
        // Checking both ends leaves only the parser's description free. For the empty text the
        // line must end right after "Malformed Data: ".
        ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        ASSERT_TRUE(lines[0].ends_with(suffix)) << lines[0];
        EXPECT_NE(lines[0].find(item.description), std::string::npos) << lines[0];
    }
}

TEST(JsonHelpers, ObjectRejectsInvalidUtf8)
{
    LogCapture log;
    // Without the byte FF this would be a well-formed array, so the encoding alone makes it fail.
    const std::string text = "[\"a\xff\"]";
    EXPECT_FALSE(tsr_JSONObject(text));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("NSString JSONObject error: ")) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("ill-formed UTF-8"), std::string::npos) << log.lines()[0];
}

TEST(JsonHelpers, TopLevelScalarObjectLineIsExact)
{
    LogCapture log;
    EXPECT_FALSE(tsr_JSONObject("true"));
    // The full stop followed by a comma is expected: the reason ends in a stop and the log line
    // adds its own separator.
    EXPECT_EQ(log.lines(),
        std::vector<std::string> { "NSString JSONObject error: JSON text did not start with array or object and option to "
                                   "allow fragments not set., Malformed Data: true" });
}

TEST(JsonHelpers, FragmentAcceptsBareValues)
{
    LogCapture log;
    EXPECT_EQ(tsr_JSONFragment("\"s\""), Value("s"));
    EXPECT_EQ(tsr_JSONFragment("12.5"), Value(12.5));
    EXPECT_EQ(tsr_JSONFragment("false"), Value(false));
    EXPECT_EQ(tsr_JSONFragment("null"), Value(nullptr));
    EXPECT_EQ(tsr_JSONFragment("[1]"), Value::array({ 1 }));
    EXPECT_TRUE(log.lines().empty());

    // The input ends after three characters, and the parser counts that end as column 4.
    EXPECT_FALSE(tsr_JSONFragment("nul"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("NSString JSONObject error: parse error at line 1, column 4: syntax error")) << lines[0];
    // Unlike tsr_JSONObject, the fragment reader leaves the input out of its log line.
    EXPECT_EQ(lines[0].find("Malformed Data"), std::string::npos);
}

TEST(JsonHelpers, WriteCompactRoundTripsThroughParse)
{
    // The number under "b" is the largest unsigned 64-bit integer, which neither a signed integer
    // nor a double could carry exactly. The empty key and the control characters must survive as
    // well.
    const Value value = Value::parse(R"({"a":[1,-2,3.25,"\u0001\n\u2028",{"":{}}],"b":18446744073709551615})");
    const auto text = writeCompact(value);
    ASSERT_TRUE(text);
    // No string in the value contains a space, so a space in the text could only come from the
    // layout.
    EXPECT_EQ(text->find(' '), std::string::npos);
    EXPECT_EQ(tsr_JSONObject(*text), value);
}

} // namespace
} // namespace tsr

namespace tsr {
namespace {

// The writers must produce exactly the library's own dump() layout and refuse exactly the
// strings its strict UTF-8 check refuses; random documents compare the two.
Value randomValue(std::mt19937& random, int depth)
{
    // Gives 0 to n - 1; n must be above zero because it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto randomString = [&] {
        // Every piece is a complete UTF-8 character, so whatever is joined stays valid and the
        // writers have no reason to refuse it. The NUL is built with a length, as a literal would
        // end at it and give an empty string.
        static const std::vector<std::string> pieces = { "a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\b", "\f", "\r",
            std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x80\xa8", "\xf0\x9f\x98\x80", "\xed\x9f\xbf",
            "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf" };
        std::string text;
        for (int i = pick(6); i > 0; --i)
            text += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
        return text;
    };
    // Cases 6 and 7 are the only ones that recurse. From depth 4 on they can't be picked, which
    // bounds the recursion.
    switch (depth > 3 ? pick(6) : pick(8)) {
    case 0:
        return nullptr;
    case 1:
        return pick(2) == 0;
    case 2:
        return static_cast<std::int64_t>(random()) - (1ll << 31) * pick(3);
    // The draw is below 2^32, and taking away 0, 2^31 or 2^32 spreads the results over both signs.
    case 3:
        // Numbers close to the unsigned maximum don't fit a signed integer, and negative zero must
        // keep its sign in the text.
        return pick(2) ? Value(std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(pick(5))) : Value(-0.0);
    case 4: {
        // Includes the smallest and the largest finite double. NaN and infinity are left out: the
        // library writes null for them, while the writers refuse.
        const double values[] = { 0.1, 1.5, 2.0, -3.25e-7, 1e300, 123456789.125, 5e-324, 1.7976931348623157e308 };
        return values[pick(8)];
    }
    case 5:
        return randomString();
    case 6: {
        Value array = Value::array();
        for (int i = pick(5); i > 0; --i)
            array.push_back(randomValue(random, depth + 1));
        return array;
    }
    default: {
        Value object = Value::object();
        // A key drawn twice overwrites the earlier member, so the object may end up smaller than
        // the count.
        for (int i = pick(5); i > 0; --i)
            object[randomString()] = randomValue(random, depth + 1);
        return object;
    }
    }
}

TEST(JsonHelpers, WritersMatchTheLibraryLayout)
{
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        // The outer array gives a container at the top even when the random value is a scalar.
        const Value value = Value::array({ randomValue(random, 0) });
        const auto compact = writeCompact(value);
        ASSERT_TRUE(compact);
        ASSERT_EQ(*compact, value.dump()) << round;
        const Value dictionary = Value::object({ { "v", value } });
        LogCapture log;
        const auto pretty = tsr_JSONStringPretty(dictionary);
        ASSERT_TRUE(pretty);
        // The 2 is the indent that the pretty writer has to match.
        ASSERT_EQ(*pretty, dictionary.dump(2)) << round;
    }
}

TEST(JsonHelpers, Utf8CheckAgreesWithTheLibrary)
{
    std::mt19937 random(5);
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // The loop runs down to and including zero, so a text has one to five bytes.
        for (int i = static_cast<int>(random() % 5); i >= 0; --i) {
            // Bytes around the interesting boundaries of UTF-8.
            static const unsigned char bytes[] = { 'a', 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2,
                0xdf, 0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff };
            // sizeof counts the entries here because each is one byte.
            text.push_back(static_cast<char>(bytes[random() % sizeof bytes]));
        }
        const Value value = Value::array({ text });
        // Stays empty when the strict dump throws, so the comparison below covers refusals as well
        // as texts.
        std::optional<std::string> expected;
        try {
            expected = value.dump(-1, ' ', false, Value::error_handler_t::strict);
        } catch (const nlohmann::json::type_error&) {
        }
        const auto actual = writeCompact(value);
        ASSERT_EQ(actual, expected) << testing::PrintToString(text);
        refused += !actual;
    }
    // Guards the test itself: if nearly all the random texts were valid, agreement would say
    // little about refusals.
    EXPECT_GT(refused, 1000);
}

} // namespace
// An optional without a value equals neither true nor false, so these checks tell "no truth value"
// from false. -0.5 must be true, which a conversion to an integer first would lose.
TEST(JsonHelpers, TruthValueReadsBooleansAndNumbersOnly)
{
    EXPECT_EQ(truthValue(Value(true)), true);
    EXPECT_EQ(truthValue(Value(0)), false);
    EXPECT_EQ(truthValue(Value(-0.5)), true);
    EXPECT_EQ(truthValue(Value("true")), std::nullopt);
    EXPECT_EQ(truthValue(Value()), std::nullopt);
}

} // namespace tsr
