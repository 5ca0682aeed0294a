/*
 * Checks how config.xml turns into two allow lists and how those decide what happens to a
 * navigation: load it, hand it to the URL opener, or refuse it with a log line. makeFilter sets up
 * a fake host and a registered filter; request builds the navigation with its main document;
 * RecordingOpener and LogCapture then show the side effects. The filter first classifies the URL,
 * with navigation ahead of intent, and for an intent the navigation type and main document settle
 * whether it is opened. The last tests go through the plugin factory, the registry-wide policy
 * functions and the opener used when none is installed.
 */
#include "base/LogCapture.h"
#include "base/Url.h"
#include "core/TSRCorePlugins.h"
#include "core/TSRIntentAndNavigationFilter.h"
#include "core/TSRNavigationPolicy.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRURLOpener.h"
#include "platform/testing/FakeHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tsr;
using tsr::testing::FakeHost;

namespace {

// A text that does not parse is reported as a failure and replaced by a default Url, so the test
// runs on instead of reading an empty optional.
Url url(std::string_view text)
{
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Url());
}

// Stands in for the desktop's URL handlers while installed.
class RecordingOpener final : public TSRURLOpener {
public:
    RecordingOpener() { TSRURLOpener::setShared(this); }
    // The shared pointer is cleared before the object goes away, so later calls cannot reach a
    // dead opener. It goes back to null and not to an earlier opener, so two of these must not
    // overlap.
    ~RecordingOpener() override { TSRURLOpener::setShared(nullptr); }
    void openURL(const Url& url) override { opened.push_back(url.absoluteString()); }
    std::vector<std::string> opened;
};

// Puts the elements after a feature that declares the filter, inside the widget root. They must be
// complete, well-formed elements; a test of broken XML has to write its own document.
std::string configWith(std::string_view elements)
{
    return "<?xml version=\"1.0\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\">\n"
        "<feature name=\"IntentAndNavigationFilter\">"
        "<param name=\"ios-package\" value=\"TSRIntentAndNavigationFilter\"/></feature>\n"
        + std::string(elements) + "\n</widget>";
}

// Holds the host next to the filter because tests go on using it, to replace the config or to
// reach the registry. Members are destroyed in reverse order, so the filter reference is released
// before the host's.
struct FilterFixture {
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<TSRIntentAndNavigationFilter> filter;
};

FilterFixture makeFilter(std::string_view elements, const std::string& appScheme = {})
{
    FilterFixture fixture;
    fixture.host = FakeHost::create();
    fixture.host->setAppScheme(appScheme);
    fixture.host->setConfigXml(configWith(elements));
    fixture.filter = std::make_shared<TSRIntentAndNavigationFilter>(fixture.host->engineShared());
    fixture.host->registry().registerPlugin(fixture.filter, "TSRIntentAndNavigationFilter");
    return fixture;
}

TSRURLRequest request(std::string_view target, std::optional<std::string_view> mainDocument)
{
    TSRURLRequest result = TSRURLRequest::withURL(url(target));
    // Assigned in both cases, so the main document is exactly what the test asked for, whatever
    // withURL may have put there.
    result.mainDocumentURL = mainDocument ? std::optional<Url>(url(*mainDocument)) : std::nullopt;
    return result;
}

// The expected line when a URL is on neither list. It is logged for each navigation type tested
// here.
std::string internalRejection(std::string_view target)
{
    return "ERROR Internal navigation rejected - <allow-navigation> not set for url='" + std::string(target) + "'";
}

// A second line that follows the internal one when a tapped link is refused; a redirect or a form
// submission to the same URL gives the internal line alone.
std::string externalRejection(std::string_view target)
{
    return "ERROR External navigation rejected - <allow-intent> not set for url='" + std::string(target) + "'";
}

} // namespace

TEST(IntentAndNavigationFilter, ReadsItsElementsAfterTheInitialEntries)
{
    auto fixture = makeFilter(R"(
        <allow-navigation href="https://*.example.com/*" />
        <allow-intent href="tel:*" />
        <allow-navigation />
        <access origin="https://ignored.com" />
        <allow-intent href="mailto:*" />)",
        "app");
    std::vector<std::string> navigations = { "file://", "app://", "https://*.example.com/*" };
    std::vector<std::string> intents = { "tel:*", "mailto:*" };
    EXPECT_EQ(fixture.filter->allowNavigations(), navigations);
    EXPECT_EQ(fixture.filter->allowIntents(), intents);
    // The list may be absent, so the test has to stop here before the next lines look inside it.
    ASSERT_TRUE(fixture.filter->allowNavigationsList().allowList());
    // Every entry names its scheme, so each gives one pattern.
    EXPECT_EQ(fixture.filter->allowNavigationsList().allowList()->size(), 3u);
    EXPECT_EQ(fixture.filter->allowIntentsList().allowList()->size(), 2u);
    EXPECT_FALSE(fixture.filter->parseError());
    EXPECT_EQ(fixture.filter->className(), "TSRIntentAndNavigationFilter");
}

// Initializing again must rebuild both lists from scratch. If entries were only added, tel:* from
// the first config would survive and tel:1 would still be handed out.
TEST(IntentAndNavigationFilter, ParsingAgainStartsFromTheInitialEntries)
{
    auto fixture = makeFilter(R"(<allow-intent href="tel:*" />)");
    fixture.host->setConfigXml(configWith(R"(<allow-navigation href="https://a.com" />)"));
    fixture.filter->pluginInitialize();
    std::vector<std::string> navigations = { "file://", "https://a.com" };
    EXPECT_EQ(fixture.filter->allowNavigations(), navigations);
    EXPECT_TRUE(fixture.filter->allowIntents().empty());
    EXPECT_EQ(fixture.filter->filterUrl(url("tel:1")), TSRIntentAndNavigationFilterValueNoneAllowed);
}

TEST(IntentAndNavigationFilter, Navigations)
{
    struct Case {
        const char* name;
        std::string elements;
        std::string appScheme;
        std::string target;
        // Nothing for a request without a main document.
        std::optional<std::string> mainDocument;
        // Together with the main document this separates the intent rows: the same tel: URL is
        // opened for a tapped link or a top-level load, but not for a subframe, a request without
        // a main document or a form submission.
        int navigationType;
        bool loads;
        std::vector<std::string> opened;
        // An empty list is a check too: an intent that is neither opened nor loaded is dropped
        // without a message, since its URL is on a list.
        std::vector<std::string> logLines;
    };
    // Page and frame share a host, so one pattern covers both, and the subframe row differs from a
    // top-level load only in its main document.
    const std::string page = "https://outside.org/page";
    const std::string frame = "https://outside.org/frame";
    // Where both lists match, the page loads and the opener is not called. An intent match alone
    // means the web view does not load the URL, whether or not it is opened.
    std::vector<Case> cases = {
        { "start page from files", "", "", "file:///opt/app/www/index.html", "file:///opt/app/www/index.html",
            TSRNavigationTypeOther, true, {}, {} },
        { "start page from the app scheme", "", "app", "app://localhost/index.html", "app://localhost/index.html",
            TSRNavigationTypeOther, true, {}, {} },
        { "app scheme not allowed in file mode", "", "", "app://localhost/index.html", "app://localhost/index.html",
            TSRNavigationTypeOther, false, {},
            { internalRejection("app://localhost/index.html") } },
        { "tapped outside link", "", "", page, page, TSRNavigationTypeLinkActivated, false, {},
            { internalRejection(page), externalRejection(page) } },
        { "page redirected itself", "", "", page, page, TSRNavigationTypeOther, false, {}, { internalRejection(page) } },
        { "form submission outside", "", "", page, page, TSRNavigationTypeFormSubmitted, false, {},
            { internalRejection(page) } },
        { "tapped telephone link", R"(<allow-intent href="tel:*"/>)", "", "tel:+15551234", "file:///www/index.html",
            TSRNavigationTypeLinkActivated, false, { "tel:+15551234" }, {} },
        { "top-level telephone load", R"(<allow-intent href="tel:*"/>)", "", "tel:+15551234", "tel:+15551234",
            TSRNavigationTypeOther, false, { "tel:+15551234" }, {} },
        { "telephone load of a subframe", R"(<allow-intent href="tel:*"/>)", "", "tel:+15551234",
            "file:///www/index.html", TSRNavigationTypeOther, false, {}, {} },
        { "telephone load without a main document", R"(<allow-intent href="tel:*"/>)", "", "tel:+15551234",
            std::nullopt, TSRNavigationTypeOther, false, {}, {} },
        { "telephone form submission", R"(<allow-intent href="tel:*"/>)", "", "tel:+15551234", "tel:+15551234",
            TSRNavigationTypeFormSubmitted, false, {}, {} },
        { "allowed by both lists", R"(<allow-intent href="https://*"/><allow-navigation href="https://outside.org/*"/>)",
            "", page, page, TSRNavigationTypeLinkActivated, true, {}, {} },
        { "intent for the web", R"(<allow-intent href="https://*"/>)", "", page, page,
            TSRNavigationTypeLinkActivated, false, { page }, {} },
        { "navigation star", R"(<allow-navigation href="*"/>)", "", "gopher://x/y", "gopher://x/y",
            TSRNavigationTypeLinkActivated, true, {}, {} },
        { "subframe inside allowed navigation", R"(<allow-navigation href="https://outside.org/*"/>)", "", frame,
            page, TSRNavigationTypeOther, true, {}, {} },
    };
    for (const auto& testCase : cases) {
        auto fixture = makeFilter(testCase.elements, testCase.appScheme);
        // The opener must be in place before the request is judged. The log capture starts after
        // makeFilter, so messages from setting up the filter are not compared.
        RecordingOpener opener;
        LogCapture log;
        bool loads = fixture.filter->shouldOverrideLoadWithRequest(
            request(testCase.target, testCase.mainDocument), testCase.navigationType);
        EXPECT_EQ(loads, testCase.loads) << testCase.name;
        EXPECT_EQ(opener.opened, testCase.opened) << testCase.name;
        EXPECT_EQ(log.lines(), testCase.logLines) << testCase.name;
    }
}

// The static overload takes the lists as arguments, so no host or config is needed. Intents come
// first and navigations second; both have the same type, so swapping them would compile and turn
// the answers round.
TEST(IntentAndNavigationFilter, FilterUrlPrefersNavigation)
{
    TSRAllowList intents({ "tel:*", "https://both.com" });
    TSRAllowList navigations({ "https://both.com", "https://nav.com" });
    struct Case {
        std::string url;
        TSRIntentAndNavigationFilterValue expected;
    };
    std::vector<Case> cases = {
        { "https://both.com/", TSRIntentAndNavigationFilterValueNavigationAllowed },
        { "https://nav.com/", TSRIntentAndNavigationFilterValueNavigationAllowed },
        { "tel:1", TSRIntentAndNavigationFilterValueIntentAllowed },
        { "https://none.com/", TSRIntentAndNavigationFilterValueNoneAllowed },
    };
    LogCapture log;
    for (const auto& testCase : cases) {
        EXPECT_EQ(TSRIntentAndNavigationFilter::filterUrl(url(testCase.url), intents, navigations), testCase.expected)
            << testCase.url;
    }
    // Both lists are asked quietly.
    EXPECT_TRUE(log.lines().empty());
}

TEST(IntentAndNavigationFilter, ShouldOpenURLRequest)
{
    struct Case {
        std::string target;
        std::optional<std::string> mainDocument;
        int navigationType;
        bool expected;
    };
    std::vector<Case> cases = {
        { "tel:1", "file:///a.html", TSRNavigationTypeLinkActivated, true },
        { "tel:1", std::nullopt, TSRNavigationTypeLinkActivated, true },
        { "tel:1", "tel:1", TSRNavigationTypeOther, true },
        { "tel:1", "file:///a.html", TSRNavigationTypeOther, false },
        { "tel:1", std::nullopt, TSRNavigationTypeOther, false },
        { "tel:1", "tel:1", TSRNavigationTypeFormSubmitted, false },
        { "tel:1", "tel:1", TSRNavigationTypeReload, false },
        { "tel:1", "tel:1", TSRNavigationTypeBackForward, false },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(TSRIntentAndNavigationFilter::shouldOpenURLRequest(
                      request(testCase.target, testCase.mainDocument), testCase.navigationType),
            testCase.expected)
            << testCase.target << " in " << testCase.mainDocument.value_or("-") << " type " << testCase.navigationType;
    }
}

// A web view that cannot tell which frame navigates asks first whether that matters, and
// acts on nothing while it asks.
TEST(IntentAndNavigationFilter, SaysWhenTheFrameDecides)
{
    struct Case {
        std::string target;
        int navigationType;
        // Holds false when a subframe must not load the URL although the top-level document could
        // hand it out, and nothing when the frame makes no difference. Nothing therefore does not
        // mean allowed: the refused URL gives it as well.
        std::optional<bool> inFrame;
    };
    const std::vector<Case> cases = {
        // An intent the page navigates to by itself is handed out only by the top-level
        // document: inside a frame it is neither handed out nor loaded.
        { "tel:+15551234", TSRNavigationTypeOther, false },
        { "https://intent.example/", TSRNavigationTypeOther, false },
        // A tapped link is handed out from any frame, a form submission from none: the frame
        // plays no part.
        { "tel:+15551234", TSRNavigationTypeLinkActivated, std::nullopt },
        { "tel:+15551234", TSRNavigationTypeFormSubmitted, std::nullopt },
        // Loads and refusals are the same in every frame.
        { "https://allowed.example/page", TSRNavigationTypeOther, std::nullopt },
        { "https://refused.example/page", TSRNavigationTypeOther, std::nullopt },
    };
    auto fixture = makeFilter(R"(<allow-intent href="tel:*"/><allow-intent href="https://intent.example/*"/>)"
                              R"(<allow-navigation href="https://allowed.example/*"/>)");
    RecordingOpener opener;
    LogCapture log;
    for (const auto& c : cases) {
        // The main document is left out because the caller asking this does not know the frame.
        const auto answer = fixture.filter->subframeAnswer(request(c.target, std::nullopt), c.navigationType);
        EXPECT_EQ(answer, c.inFrame) << c.target << " type " << c.navigationType;
        // The filter is the one plugin registered by makeFilter, so the registry-wide question
        // must give the same answer as asking it directly.
        EXPECT_EQ(subframeNavigationPolicy(fixture.host->registry(), request(c.target, std::nullopt), c.navigationType),
            c.inFrame)
            << c.target;
    }
    // One opener and one log span all the rows, so a single URL opened or line logged by either
    // question in any row fails here.
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(log.lines().empty());
}

// This overload is given the classification directly, so no list is consulted. A value outside the
// three the tests know must end in refusal with the usual internal line, not in a load.
TEST(IntentAndNavigationFilter, UnknownFilterValueRefuses)
{
    RecordingOpener opener;
    LogCapture log;
    EXPECT_FALSE(TSRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(request("https://x.org/", "https://x.org/"),
        TSRNavigationTypeOther, static_cast<TSRIntentAndNavigationFilterValue>(7)));
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string> { internalRejection("https://x.org/") });
}

TEST(IntentAndNavigationFilter, ParseErrorIsLoggedAndRefusesEverything)
{
    // Capture starts before the filter exists because the parse error is logged while it is
    // created and registered. For the same reason makeFilter is not used: it would wrap the broken
    // text in a valid config.
    LogCapture log;
    auto host = FakeHost::create();
    host->setConfigXml("<widget>\n<allow-navigation href=\"*\">\n</widget>");
    auto filter = std::make_shared<TSRIntentAndNavigationFilter>(host->engineShared());
    host->registry().registerPlugin(filter, "TSRIntentAndNavigationFilter");
    ASSERT_TRUE(filter->parseError());
    EXPECT_EQ(filter->parseError()->first, 3);
    EXPECT_TRUE(log.contains("config.xml parse error line 3 col 3")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(filter->filterUrl(url("file:///www/index.html")), TSRIntentAndNavigationFilterValueNoneAllowed);
    EXPECT_EQ(filter->filterUrl(url("https://any.org/")), TSRIntentAndNavigationFilterValueNoneAllowed);
}

TEST(IntentAndNavigationFilter, CreatedThroughTheFactoryFromConfigXml)
{
    TSRPluginFactory factory;
    registerCorePlugins(factory);
    ASSERT_TRUE(factory.hasClass("TSRIntentAndNavigationFilter"));

    auto host = FakeHost::create();
    host->setConfigXml(configWith(R"(<allow-navigation href="https://docs.example.com/*"/>)"));
    auto plugin = factory.create("TSRIntentAndNavigationFilter", host->engineShared());
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->className(), "TSRIntentAndNavigationFilter");
    // Registers under the name the plugin reports for itself, so it matches the class name the
    // factory was asked for.
    host->registry().registerPlugin(plugin, plugin->className());

    // The engine's policy asks every plugin that has the hook.
    LogCapture log;
    // The pattern covers docs.example.com but not the bare example.com asked about next.
    EXPECT_TRUE(decideNavigationPolicy(host->registry(), request("https://docs.example.com/a", "https://docs.example.com/a"),
        TSRNavigationTypeLinkActivated));
    EXPECT_FALSE(decideNavigationPolicy(host->registry(), request("https://example.com/", "https://example.com/"),
        TSRNavigationTypeOther));
    // Exactly one line for both decisions: the allowed page logs nothing, and the refused one has
    // type Other and so lacks the external line.
    EXPECT_EQ(log.lines(), std::vector<std::string> { internalRejection("https://example.com/") });
}

TEST(URLOpener, WithoutAnInstalledOpenerTheURLIsLogged)
{
    // Clearing the opener first makes the test independent of what ran before. With null
    // installed, shared() still returns a usable object, one that logs the URL instead of opening
    // it.
    TSRURLOpener::setShared(nullptr);
    LogCapture log;
    TSRURLOpener::shared().openURL(url("mailto:someone@example.com"));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "No URL opener installed: mailto:someone@example.com" });

    {
        // The inner block limits how long the opener is installed; its destructor puts the null
        // opener back for later tests.
        RecordingOpener opener;
        TSRURLOpener::shared().openURL(url("tel:1"));
        EXPECT_EQ(opener.opened, std::vector<std::string> { "tel:1" });
    }
    // Still the single line from the first call, which shows that tel:1 went to the installed
    // opener and was not logged as well.
    EXPECT_EQ(log.lines().size(), 1u);
}
