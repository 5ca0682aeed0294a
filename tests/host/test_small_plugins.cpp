/*
 * Covers three small plugins, partly through their static functions and partly in a running host.
 * URLs posted as notifications become scripts that call the page's handler; before the first page
 * load just the latest is kept, afterwards each goes out at once. The logger turns a level and a
 * text into one log line, and the gesture handler reads preferences to set the web view's
 * long-press duration.
 */
#include "HostTestSupport.h"

#include "host/TSRGestureHandler.h"
#include "host/TSRHandleOpenURL.h"
#include "host/TSRLogger.h"

namespace tsr::testing {
namespace {

TEST(HandleOpenURLScriptTest, UrlTextCannotLeaveItsStringLiteral)
{
    struct Case {
        std::string text;
        std::string literal;
    };
    // Quotes, backslashes and line ends are escaped, and so are U+2028 and U+2029, which older
    // JavaScript treats as line ends inside a string. "</" becomes "<\/" so that the text cannot
    // close a script element. The separator text is split in two because \xA8 followed by "a"
    // would be read as one longer hex escape.
    const std::vector<Case> cases {
        { "myapp://open?x=1", "\"myapp://open?x=1\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "line\nbreak", "\"line\\nbreak\"" },
        { "sep\xE2\x80\xA8" "arator\xE2\x80\xA9", "\"sep\\u2028arator\\u2029\"" },
        { "x</script><script>alert(1)</script>", "\"x<\\/script><script>alert(1)<\\/script>\"" },
        { "it's", "\"it's\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSRHandleOpenURL::javaScriptStringLiteral(c.text), c.literal) << c.text;
}

TEST(HandleOpenURLScriptTest, ScriptWaitsForDeviceReady)
{
    // The handler is looked up when deviceready fires, not when the script arrives, so a page may
    // define it late or not at all. The URL keeps its escapes: %20 stays %20.
    EXPECT_EQ(TSRHandleOpenURL::openURLScript(*Url::parse("myapp://path?q=a%20b#f")),
        "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
        "handleOpenURL(\"myapp://path?q=a%20b#f\");}});");
}

class HandleOpenURLTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // With onload the plugin exists from start-up on. Otherwise nothing would be observing
        // when a URL is posted before the first page load.
        writeConfig({}, "index.html",
            "<feature name='HandleOpenUrl'><param name='ios-package' value='TSRHandleOpenURL'/>"
            "<param name='onload' value='true'/></feature>");
        start();
    }
    void open(const std::string& url)
    {
        NotificationCenter::defaultCenter().post(TSRPluginHandleOpenURLNotification, *Url::parse(url));
    }
};

TEST_F(HandleOpenURLTest, OnlyLatestUrlBeforeFirstLoadIsDelivered)
{
    // The second URL replaces the first, and no script runs until the page has finished loading.
    open("myapp://first");
    open("myapp://second");
    EXPECT_TRUE(scriptsWith("handleOpenURL(").empty());
    webView().finishNavigation();
    auto delivered = scriptsWith("handleOpenURL(");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_NE(delivered[0].find("handleOpenURL(\"myapp://second\")"), std::string::npos);

    // Later URLs go at once, also while another page is loading.
    webView().startNavigation();
    open("myapp://third");
    delivered = scriptsWith("handleOpenURL(");
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_NE(delivered[1].find("handleOpenURL(\"myapp://third\")"), std::string::npos);
    // A second page load does not deliver anything again.
    webView().finishNavigation();
    EXPECT_EQ(scriptsWith("handleOpenURL(").size(), 2u);
}

TEST(LoggerTest, LevelPrefixesAllButLog)
{
    LogCapture log;
    // The empty engine pointer is enough, since logging a line needs no web view.
    TSRLogger logger(std::weak_ptr<TSRWebViewEngineProtocol> {});
    logger.logLevel(TSRInvokedUrlCommand(Value::array({ "LOG", "just this" }), std::nullopt, "Logger", "logLevel"));
    logger.logLevel(TSRInvokedUrlCommand(Value::array({ "ERROR", "broken" }), std::nullopt, "Logger", "logLevel"));
    // The level is compared with its case: "LOG" drops the prefix, "log" is kept as a level of its
    // own.
    logger.logLevel(TSRInvokedUrlCommand(Value::array({ "log", "lower" }), std::nullopt, "Logger", "logLevel"));
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "just this", "ERROR: broken", "log: lower" }));
}

TEST(GestureHandlerTest, PreferenceTextsReadAsBooleans)
{
    struct Case {
        Value value;
        bool expected;
    };
    // Leading spaces, a plus sign and zeros do not settle a text: "007" reaches the 7 and is true,
    // "000" runs out and is false. A first character that fits neither a yes nor a number ends it,
    // so "x1" is false.
    const std::vector<Case> cases {
        { "true", true }, { "YES", true }, { "  t", true }, { "007", true }, { "+1", true }, { "false", false },
        { "no", false }, { "0", false }, { "000", false }, { "", false }, { "x1", false }, { true, true }, { 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSRGestureHandler::readsAsTrue(&c.value), c.expected) << c.value.dump();
    EXPECT_FALSE(TSRGestureHandler::readsAsTrue(nullptr));
}

using GestureHandlerHostTest = HostFixture;

TEST_F(GestureHandlerHostTest, InstalledOnlyWhenAskedFor)
{
    const std::string feature
        = "<feature name='GestureHandler'><param name='ios-package' value='TSRGestureHandler'/>"
          "<param name='onload' value='true'/></feature>";
    struct Case {
        std::map<std::string, std::string> preferences;
        std::optional<std::chrono::milliseconds> duration;
    };
    // No duration means that nothing was installed. The first preference switches the handler on
    // with 450 ms; adding the second shortens this to 150 ms.
    const std::vector<Case> cases {
        { {}, std::nullopt },
        { { { "SuppressesLongPressGesture", "false" } }, std::nullopt },
        { { { "SuppressesLongPressGesture", "true" } }, std::chrono::milliseconds(450) },
        { { { "SuppressesLongPressGesture", "true" }, { "Suppresses3DTouchGesture", "true" } },
            std::chrono::milliseconds(150) },
    };
    for (const auto& c : cases) {
        writeConfig(c.preferences, "index.html", feature);
        start();
        EXPECT_EQ(webView().longPressDuration(), c.duration);
        controller->tearDown();
        controller.reset();
    }
}

} // namespace
} // namespace tsr::testing
