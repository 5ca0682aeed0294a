/*
 * Exercises the path from XML text to typed settings. parseXml walks a document and calls a
 * delegate: RecordingDelegate turns those calls into text so that order, error position and early
 * stops can be compared, while TSRConfigParser gathers plugins, startup names, the start page and
 * preferences from them. The gathered preferences sit in a TSRPreferences object under lower-cased
 * keys, and its boolean, number and string reads each have their own rules for text that does not
 * fit. LogCapture has to exist before the call whose messages a test compares.
 */
#include "base/LogCapture.h"
#include "core/TSRConfigParser.h"
#include "core/TSRPreferences.h"
#include "core/TSRXmlParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tsr;

namespace {

// Records every parser event as text, in order.
class RecordingDelegate : public TSRXmlParserDelegate {
public:
    std::vector<std::string> events;
    // Names the element whose start makes the delegate throw. The throw comes before the event is
    // stored, so that element leaves no entry in the list.
    std::string throwOnElement;

    void parserDidStartDocument() override { events.push_back("start-document"); }
    void didStartElement(std::string_view name, const Attributes& attributes) override
    {
        if (name == throwOnElement)
            throw std::runtime_error("delegate failed");
        std::string event = "start " + std::string(name);
        // Attributes follow in the order the container yields them. The one test that compares
        // them has x before y, which is both document and alphabetical order, so it does not
        // settle which of the two is kept.
        for (const auto& [key, value] : attributes)
            event += " " + key + "=" + value;
        events.push_back(event);
    }
    void didEndElement(std::string_view name) override { events.push_back("end " + std::string(name)); }
    void parserDidEndDocument() override { events.push_back("end-document"); }
    void parseErrorOccurred(long line, long column) override
    {
        events.push_back("error " + std::to_string(line) + ":" + std::to_string(column));
    }
};

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void. After a failed parse
// the caller still gets the parser, with whatever it had collected by then.
TSRConfigParser parseConfig(std::string_view xml)
{
    TSRConfigParser parser;
    EXPECT_TRUE(parseXml(xml, parser)) << xml;
    return parser;
}

// Wraps the body in one widget root, because an XML document may have a single root element while
// the bodies passed here often hold several siblings.
std::string feature(std::string_view body) { return "<widget>" + std::string(body) + "</widget>"; }

} // namespace

TEST(XmlParser, ReportsEventsInDocumentOrder)
{
    RecordingDelegate delegate;
    // The input covers the cases that do not map one to one: the XML declaration and the text
    // inside c give no event, the entity reaches the delegate already decoded as a plain
    // ampersand, and the self-closing b gives both a start and an end.
    EXPECT_TRUE(parseXml("<?xml version='1.0'?><a x=\"1\" y='&amp;'><b/><c>text</c></a>", delegate));
    std::vector<std::string> expected = {
        "start-document", "start a x=1 y=&", "start b", "end b", "start c", "end c", "end a", "end-document"
    };
    EXPECT_EQ(delegate.events, expected);
}

// Lines and columns count from 1. In the last case the second line is four characters long, so
// running out of input is reported at column 5, just past the end.
TEST(XmlParser, ReportsFirstErrorWithLineAndColumnAndStops)
{
    struct Case {
        std::string document;
        std::string lastEvent;
    };
    std::vector<Case> cases = {
        // The mismatched end tag on line 3 is reported at its name, the sixth character.
        { "<a>\n<b>\n   </c>\n</a>", "error 3:6" },
        // A document without any element fails at its end.
        { "", "error 1:1" },
        // An unclosed root fails when the input runs out.
        { "<a>\n<b/>", "error 2:5" },
    };
    for (const auto& testCase : cases) {
        RecordingDelegate delegate;
        EXPECT_FALSE(parseXml(testCase.document, delegate)) << testCase.document;
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was recorded.
        ASSERT_FALSE(delegate.events.empty());
        EXPECT_EQ(delegate.events.back(), testCase.lastEvent) << testCase.document;
        // A failed parse must not also announce a finished document, or a delegate could take
        // partial data for complete.
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "end-document"), 0);
    }
}

// The exception passes through parseXml unchanged. The list ends at the start of a: no end tags,
// no error event and no end-document follow, so a throwing delegate cannot count on a closing
// call.
TEST(XmlParser, DelegateExceptionStopsTheParseAndReachesTheCaller)
{
    RecordingDelegate delegate;
    delegate.throwOnElement = "b";
    EXPECT_THROW(parseXml("<a><b/><c/></a>", delegate), std::runtime_error);
    std::vector<std::string> expected = { "start-document", "start a" };
    EXPECT_EQ(delegate.events, expected);
}

// An unreadable file returns false without even a start-document event. That differs from an empty
// document, which does reach the delegate with an error at 1:1.
TEST(XmlParser, FileThatCannotBeReadGivesNoEvents)
{
    RecordingDelegate delegate;
    EXPECT_FALSE(parseXmlFile("/nonexistent/config.xml", delegate));
    EXPECT_TRUE(delegate.events.empty());

    auto path = std::filesystem::temp_directory_path() / "tsr-test-config-file.xml";
    {
        // The inner block closes the stream, which flushes the text to disk before parseXmlFile
        // opens the same path.
        std::ofstream out(path);
        out << "<widget><content src=\"start.html\"/></widget>";
    }
    TSRConfigParser parser;
    EXPECT_TRUE(parseXmlFile(path, parser));
    EXPECT_EQ(parser.startPage(), "start.html");
    std::filesystem::remove(path);
}

TEST(ConfigParser, ReadsPluginsStartupPluginsPreferencesAndStartPage)
{
    // The raw string starts with the XML declaration directly after the parenthesis, since XML
    // allows nothing before it, not even a line break.
    auto parser = parseConfig(R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="com.example.app" version="1.0.0" xmlns="http://www.w3.org/ns/widgets">
    <content src="main.html" />
    <preference name="DisallowOverscroll" value="true" />
    <preference name="SplashScreenDelay" value="1500" />
    <feature name="File">
        <param name="ios-package" value="TSRFile" />
        <param name="onload" value="true" />
    </feature>
    <feature name="StatusBar">
        <param name="IOS-Package" value="TSRStatusBar" onload="true" />
    </feature>
    <feature name="Device">
        <param name="ios-package" value="TSRDevice" />
    </feature>
</widget>)");

    // Feature names become lower-case keys while the class names keep their case. StatusBar also
    // shows that the param name is matched without regard to case, as it is written IOS-Package
    // there.
    std::map<std::string, std::string> plugins = { { "file", "TSRFile" }, { "statusbar", "TSRStatusBar" },
        { "device", "TSRDevice" } };
    EXPECT_EQ(parser.pluginsDict(), plugins);
    // File gets here through an onload param, StatusBar through an onload attribute on its package
    // param. Device has neither, so it is a plugin but not a startup plugin.
    std::vector<std::string> startup = { "file", "statusbar" };
    EXPECT_EQ(parser.startupPluginNames(), startup);
    EXPECT_EQ(parser.startPage(), "main.html");
    EXPECT_EQ(parser.settings().stringForKey("disallowoverscroll"), "true");
    EXPECT_EQ(parser.settings().stringForKey("SPLASHSCREENDELAY"), "1500");
    EXPECT_FALSE(parser.parseError());
}

// Two separate conditions mark the current feature: a param named onload in any case whose value
// is exactly "true", and an onload attribute on a param that equals true in any case. Each one
// that holds appends the lower-cased feature name, so a param meeting both lists it twice. No
// ios-package param is needed to be listed.
TEST(ConfigParser, StartupMarking)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> startup;
    };
    std::vector<Case> cases = {
        { "onload param needs exactly true", R"(<feature name="A"><param name="onload" value="True"/></feature>)", {} },
        { "onload attribute ignores case", R"(<feature name="A"><param name="x" value="y" onload="True"/></feature>)", { "a" } },
        { "param name ignores case", R"(<feature name="A"><param name="OnLoad" value="true"/></feature>)", { "a" } },
        { "both conditions list it twice",
            R"(<feature name="A"><param name="onload" value="true" onload="TRUE"/></feature>)", { "a", "a" } },
        { "file order is kept",
            R"(<feature name="B"><param name="onload" value="true"/></feature>)"
            R"(<feature name="A"><param name="onload" value="true"/></feature>)",
            { "b", "a" } },
        { "param outside a feature is ignored",
            R"(<feature name="A"></feature><param name="onload" value="true"/>)", {} },
        { "nameless feature does not inherit the previous one",
            R"(<feature name="A"><param name="ios-package" value="X"/></feature>)"
            R"(<feature><param name="onload" value="true"/></feature>)",
            {} },
    };
    for (const auto& testCase : cases) {
        // A fresh parser for each row keeps the startup names of one case out of the next.
        auto parser = parseConfig(feature(testCase.body));
        EXPECT_EQ(parser.startupPluginNames(), testCase.startup) << testCase.name;
    }
}

// A preference needs both name and value to be stored, and a param counts only inside a feature
// that has a name. The nameless feature comes after A on purpose: if A were still current, its
// class would change from ClassA to Nameless.
TEST(ConfigParser, ElementsWithoutTheirKeyAttributes)
{
    auto parser = parseConfig(feature(R"(
        <preference name="Kept" value="1"/>
        <preference value="orphan"/>
        <preference name="NoValue"/>
        <feature name="A"><param name="ios-package" value="ClassA"/></feature>
        <feature><param name="ios-package" value="Nameless"/></feature>
        <param name="ios-package" value="Outside"/>)"));
    std::map<std::string, std::string> plugins = { { "a", "ClassA" } };
    EXPECT_EQ(parser.pluginsDict(), plugins);
    // Comparing the whole object, not one key, also catches an entry wrongly stored for the orphan
    // value or for NoValue.
    EXPECT_EQ(parser.settings().values(), Value({ { "kept", "1" } }));
}

// Both spellings lower-case to the same key, so the second write replaces the first instead of
// adding an entry.
TEST(ConfigParser, LaterPreferenceWinsWhateverItsCase)
{
    auto parser = parseConfig(feature(R"(
        <preference name="DisallowOverscroll" value="true"/>
        <preference name="disallowoverscroll" value="false"/>)"));
    EXPECT_EQ(parser.settings().stringForKey("DisallowOverscroll"), "false");
    // The default is true, so a false result can only come from the stored text.
    EXPECT_FALSE(parser.settings().tessaraBoolSettingForKey("DISALLOWOVERSCROLL", true));
}

// The last content element decides, even when it has no src: it then clears the page set by an
// earlier one instead of leaving it in place.
TEST(ConfigParser, ContentWithoutSrcLeavesNoStartPage)
{
    EXPECT_FALSE(parseConfig(feature("<content/>")).startPage());
    EXPECT_FALSE(parseConfig(feature(R"(<content src="a.html"/><content/>)")).startPage());
    EXPECT_EQ(parseConfig(feature(R"(<content src="a.html"/><content src="b.html"/>)")).startPage(), "b.html");
}

TEST(ConfigParser, ParseErrorIsRecordedAndLogged)
{
    LogCapture log;
    TSRConfigParser parser;
    EXPECT_FALSE(parseXml("<widget>\n  <preference name=\"a\" value=\"1\">\n</widget>", parser));
    ASSERT_TRUE(parser.parseError());
    EXPECT_EQ(parser.parseError()->first, 3);
    EXPECT_TRUE(log.contains("config.xml parse error line 3 col 3")) << ::testing::PrintToString(log.lines());
}

// Accepted are the texts true, false, 1 and 0, the words in any case, along with real booleans and
// the numbers 1 and 0. Other values give the default, which is why "yes" and 2 appear with both
// defaults. Text is not trimmed, so " 1" is not a 1.
TEST(Preferences, BooleanReads)
{
    struct Case {
        Value value;
        bool defaultValue;
        bool expected;
    };
    std::vector<Case> cases = {
        { "true", false, true },
        { "TRUE", false, true },
        { "1", false, true },
        { "false", true, false },
        { "False", true, false },
        { "0", true, false },
        { "yes", false, false },
        { "yes", true, true },
        { "", true, true },
        { " 1", false, false },
        { true, false, true },
        { false, true, false },
        { 1, false, true },
        { 0, true, false },
        { 1.0, false, true },
        { 2, false, false },
        { 2, true, true },
        { -1, false, false },
        { Value::array({ 1 }), true, true },
        { Value::object(), false, false },
    };
    for (const auto& testCase : cases) {
        LogCapture log;
        TSRPreferences preferences;
        // Stored as Flag and read as flag, so each row also passes through the key lower-casing.
        preferences.setTessaraSetting(testCase.value, "Flag");
        EXPECT_EQ(preferences.tessaraBoolSettingForKey("flag", testCase.defaultValue), testCase.expected)
            << testCase.value.dump() << " default " << testCase.defaultValue;
        // A value that is present but unreadable falls back silently; the message about a default
        // is for an absent key.
        EXPECT_TRUE(log.lines().empty()) << testCase.value.dump();
    }
}

TEST(Preferences, MissingBooleanLogsOnEveryRead)
{
    LogCapture log;
    TSRPreferences preferences;
    // Storing another key makes sure the message is about the missing key and not about an empty
    // set of preferences.
    preferences.setTessaraSetting("x", "Other");
    // The message quotes the key as the caller spelled it, not in its lower-cased form, and names
    // the default of that very read. Nothing is remembered between reads, so two reads give two
    // lines.
    EXPECT_TRUE(preferences.tessaraBoolSettingForKey("AllowNewWindows", true));
    EXPECT_FALSE(preferences.tessaraBoolSettingForKey("AllowNewWindows", false));
    std::vector<std::string> expected = {
        "The preference key \"AllowNewWindows\" is not defined and will default to \"TRUE\"",
        "The preference key \"AllowNewWindows\" is not defined and will default to \"FALSE\"",
    };
    EXPECT_EQ(log.lines(), expected);
}

// Text is read as the longest decimal prefix after leading blanks, so "  -3e2px" gives -300 and
// "0x10" stops at the x with 0. Text without such a prefix gives 0, not the default. Results pass
// through single precision, whose largest value is about 3.4e38, so 1e50 and even the double 1e300
// become infinite.
TEST(Preferences, NumberReads)
{
    struct Case {
        Value value;
        double expected;
    };
    std::vector<Case> cases = {
        { "12.5abc", 12.5 },
        { "abc", 0 },
        { "", 0 },
        { "250", 250 },
        { "  -3e2px", -300 },
        { "+7", 7 },
        { ".5", 0.5 },
        { "5.", 5 },
        { "0x10", 0 },
        { "inf", 0 },
        { "nan", 0 },
        { "-", 0 },
        { "1e50", HUGE_VAL },
        { "-1e50", -HUGE_VAL },
        // Read as single precision and widened: not the double nearest to 0.1.
        { "0.1", static_cast<double>(0.1f) },
        { 0.1, static_cast<double>(0.1f) },
        { 3, 3 },
        { 1e300, HUGE_VAL },
        { true, 1 },
        { false, 0 },
    };
    for (const auto& testCase : cases) {
        TSRPreferences preferences;
        preferences.setTessaraSetting(testCase.value, "MinimumFontSize");
        // The default 99 is no row's expected result, so falling back to it by mistake would show.
        EXPECT_EQ(preferences.tessaraFloatSettingForKey("minimumfontsize", 99), testCase.expected)
            << testCase.value.dump();
    }
}

// Unlike the boolean read, a missing number is not logged. An array cannot be read as a number and
// gives the default, whereas text without digits gives 0.
TEST(Preferences, NumberReadOfAbsentOrUnreadableValueGivesTheDefaultSilently)
{
    LogCapture log;
    TSRPreferences preferences;
    EXPECT_EQ(preferences.tessaraFloatSettingForKey("SplashScreenDelay", 250.25), 250.25);
    preferences.setTessaraSetting(Value::array(), "List");
    EXPECT_EQ(preferences.tessaraFloatSettingForKey("list", 4), 4);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Preferences, KeysAreLowerCasedOnEveryPath)
{
    // Three paths have to agree on lower-casing: building from a value, setting one key, and
    // looking a key up. If one of them skipped it, a stored preference could not be found.
    TSRPreferences fromValue(Value({ { "ErrorUrl", "error.html" }, { "Scheme", "app" } }));
    EXPECT_EQ(fromValue.values(), Value({ { "errorurl", "error.html" }, { "scheme", "app" } }));
    ASSERT_NE(fromValue.tessaraSettingForKey("ERRORURL"), nullptr);
    EXPECT_EQ(*fromValue.tessaraSettingForKey("ERRORURL"), "error.html");
    // Lookup needs the whole key; "error" is merely the beginning of errorurl and gives a null
    // pointer.
    EXPECT_EQ(fromValue.tessaraSettingForKey("error"), nullptr);

    fromValue.setTessaraSetting(42, "HostName");
    EXPECT_EQ(fromValue.values().at("hostname"), 42);
    // A number is not a string.
    EXPECT_FALSE(fromValue.stringForKey("hostname"));
    EXPECT_EQ(fromValue.stringForKey("scheme"), "app");

    // Preferences are built from an object's members, so an array yields an empty set instead of
    // an error.
    EXPECT_TRUE(TSRPreferences(Value::array({ 1, 2 })).empty());
}

TEST(Preferences, ToLowerOnlyChangesAsciiCapitals)
{
    // The two bytes above 127 must come back unchanged, as changing single bytes could break a
    // multi-byte UTF-8 character.
    EXPECT_EQ(toLower("AbC-Z09_\xC3\x89"), "abc-z09_\xC3\x89");
}
