/*
 * Checks parsePropertyList, which turns XML property list text into a Value or gives nothing.
 * Well-formed documents are compared with a Value built by hand, and broken ones, each with a
 * single kind of mistake, must come back empty. Two further tests generate their input: one nests
 * arrays thousands deep, the other makes random edits to a valid document. Each test builds its
 * own text and shares only the header constant, so the tests can run in any order.
 */
#include "base/PropertyList.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace tsr {
namespace {

// The raw string starts directly with the XML declaration because XML allows nothing, not even a
// line break, before it.
constexpr const char* kHeader = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
)";

// The body has to hold exactly one value: an empty plist element and one with two values are both
// refused, as the malformed cases show.
std::optional<Value> parseBody(const std::string& body)
{
    return parsePropertyList(std::string(kHeader) + "<plist version=\"1.0\">" + body + "</plist>");
}

TEST(PropertyList, ReadsEveryType)
{
    const auto value = parseBody(R"(
<dict>
    <key>CFBundleIdentifier</key>
    <string>org.example.app</string>
    <key>Empty</key>
    <string/>
    <key>Spaces</key>
    <string>  a &amp; b &lt;c&gt; </string>
    <key>Count</key>
    <integer>-42</integer>
    <key>Big</key>
    <integer>18446744073709551615</integer>
    <key>Ratio</key>
    <real>0.25</real>
    <key>Yes</key>
    <true/>
    <key>No</key>
    <false/>
    <key>When</key>
    <date>2024-01-02T03:04:05Z</date>
    <key>Blob</key>
    <data>
        AAEC
        /w==
    </data>
    <key>CFBundleURLTypes</key>
    <array>
        <dict>
            <key>CFBundleURLSchemes</key>
            <array><string>myapp</string></array>
        </dict>
        <array/>
        <dict/>
    </array>
</dict>)");
    ASSERT_TRUE(value);
    // Big is 2^64 - 1, which fits only an unsigned 64-bit integer. The date stays plain text. In
    // Blob the line break and indentation between the base64 groups are skipped: AAEC gives 0, 1,
    // 2 and /w== gives 255. Spaces keeps its outer blanks while its entities are decoded.
    Value expected = Value::object({
        { "CFBundleIdentifier", "org.example.app" },
        { "Empty", "" },
        { "Spaces", "  a & b <c> " },
        { "Count", -42 },
        { "Big", std::numeric_limits<std::uint64_t>::max() },
        { "Ratio", 0.25 },
        { "Yes", true },
        { "No", false },
        { "When", "2024-01-02T03:04:05Z" },
        { "Blob", makeBytes({ 0, 1, 2, 255 }) },
        { "CFBundleURLTypes",
            Value::array({ Value::object({ { "CFBundleURLSchemes", Value::array({ "myapp" }) } }), Value::array(), Value::object() }) },
    });
    EXPECT_EQ(*value, expected);
    // Asks for the stored kind directly, so Count must be held as an integer and Blob as binary,
    // whatever the comparison above accepts.
    EXPECT_TRUE((*value)["Count"].is_number_integer());
    EXPECT_TRUE((*value)["Blob"].is_binary());
}

TEST(PropertyList, TopLevelValuesAndSpecialReals)
{
    EXPECT_EQ(parseBody("<array><integer>1</integer><real>1e3</real></array>"), Value::array({ 1, 1000.0 }));
    EXPECT_EQ(parseBody("<string>x</string>"), Value("x"));
    // Neither the header nor the plist element is required around the value.
    EXPECT_EQ(parsePropertyList("<dict><key>k</key><true/></dict>"), Value::object({ { "k", true } }));
    const auto infinite = parseBody("<real>-infinity</real>");
    ASSERT_TRUE(infinite);
    EXPECT_TRUE(std::isinf(infinite->get<double>()));
    // Numbers may have blanks around them and a leading plus, unlike strings, whose blanks are
    // kept.
    EXPECT_EQ(parseBody("<integer> +7 </integer>"), Value(7));
}

TEST(PropertyList, MalformedInputGivesNothing)
{
    // Most cases leave out the header, which the reader does not need, so the refusal comes from
    // the mistake named. The large integer is about 10^20, beyond the unsigned 64-bit maximum of
    // about 1.8 * 10^19. The entity declaration is refused although its expansion would be only
    // four characters.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "empty", "" },
        { "not XML", "hello" },
        { "unclosed", std::string(kHeader) + "<plist><dict>" },
        { "mismatched tags", "<plist><dict></array></plist>" },
        { "empty plist", "<plist></plist>" },
        { "two values in plist", "<plist><true/><false/></plist>" },
        { "key without value", "<plist><dict><key>a</key></dict></plist>" },
        { "value without key", "<plist><dict><string>a</string></dict></plist>" },
        { "two keys", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>" },
        { "key outside dict", "<plist><array><key>a</key></array></plist>" },
        { "unknown element", "<plist><set/></plist>" },
        { "text in array", "<plist><array>loose</array></plist>" },
        { "bad integer", "<plist><integer>12x</integer></plist>" },
        { "empty integer", "<plist><integer></integer></plist>" },
        { "integer too large", "<plist><integer>99999999999999999999</integer></plist>" },
        { "bad real", "<plist><real>one</real></plist>" },
        { "bad data", "<plist><data>*!*</data></plist>" },
        { "child inside true", "<plist><true><false/></true></plist>" },
        { "nested plist", "<plist><plist><true/></plist></plist>" },
        { "entity declaration", "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>" },
        { "undefined entity", "<plist><string>&nope;</string></plist>" },
        { "invalid UTF-8", "<plist><string>\xff</string></plist>" },
    };
    for (const auto& [name, xml] : cases)
        EXPECT_FALSE(parsePropertyList(xml)) << name;
}

TEST(PropertyList, DeepNestingIsRefused)
{
    // Opening and closing tags are equal in number, so the document is well formed and only its
    // depth can be the reason for refusal.
    std::string xml = "<plist>";
    for (int i = 0; i < 5000; ++i)
        xml += "<array>";
    for (int i = 0; i < 5000; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_FALSE(parsePropertyList(xml));
}

// A cheap stand-in for the fuzzer: mutated documents must never crash the reader.
TEST(PropertyList, SurvivesMutatedInput)
{
    const std::string seed = std::string(kHeader)
        + "<plist><dict><key>a</key><array><integer>1</integer><data>AAE=</data><real>2.5</real></array>"
          "<key>b</key><string>x</string></dict></plist>";
    // A fixed seed repeats the same edits on every run of a build, so a failure can be reproduced.
    std::mt19937 random(3);
    // The list ends with an explicit zero byte. The size minus one used below drops only the
    // terminator the compiler adds, so the zero byte can still be picked.
    const char alphabet[] = "<>/=\"&;!?[]abdikrstyg \n\xff\x00";
    for (int round = 0; round < 5000; ++round) {
        std::string xml = seed;
        // One to four edits per round. Every round starts again from the seed, so damage does not
        // pile up until nothing resembles a property list.
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            const std::size_t at = random() % xml.size();
            switch (random() % 3) {
            case 0:
                xml[at] = alphabet[random() % (sizeof alphabet - 1)];
                break;
            case 1:
                xml.erase(at, 1 + random() % 8);
                break;
            default:
                xml.insert(at, xml.substr(random() % xml.size(), random() % 16));
            }
            // Erasing can remove everything, and the next edit takes a remainder by the size,
            // which would then divide by zero.
            if (xml.empty())
                xml = "<";
        }
        (void)parsePropertyList(xml);
    }
    // Shows that the unedited seed is accepted, so the rounds really start from a valid document.
    EXPECT_TRUE(parsePropertyList(seed));
}

} // namespace
} // namespace tsr
