// The Safari view plugin: its options and errors, its events, its colours, and the address
// line of its sheet, against a fake sheet.
#include "../../core/TestSupport.h"

#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"
#include "plugins/safariview/SafariAddressLine.h"
#include "plugins/safariview/SafariSheet.h"
#include "plugins/safariview/SafariSheetDelegate.h"
#include "plugins/safariview/SafariViewController.h"
#include "plugins/safariview/SafariViewPresenter.h"

#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

// Stands in for a real sheet by recording what the plugin asks of it. The optional members start
// empty, so a test can tell a setter that was never called from one called with some value.
class FakeSheet final : public SafariSheet {
public:
    explicit FakeSheet(std::string url, bool readerMode)
        : url(std::move(url))
        , readerMode(readerMode)
    {
    }
    // The delegate is held weakly, so the fake never keeps the plugin alive. The tests play the
    // sheet's part by calling the plugin's delegate methods themselves.
    void setDelegate(std::weak_ptr<SafariSheetDelegate> value) override { delegate = std::move(value); }
    void setPreferredControlTintColor(const RgbColor& color) override { controlTint = color; }
    void setPreferredBarTintColor(const RgbColor& color) override { barTint = color; }
    void loadHidden() override { events.push_back("hidden"); }
    void present(SafariTransition value, bool animated) override
    {
        // The transition is kept beside the events rather than in their text, so tests can compare
        // the order of calls without naming a transition.
        transition = value;
        events.push_back(animated ? "present animated" : "present");
    }
    void dismiss(bool animated) override { events.push_back(animated ? "dismiss animated" : "dismiss"); }

    std::string url;
    bool readerMode;
    std::weak_ptr<SafariSheetDelegate> delegate;
    std::optional<RgbColor> controlTint;
    std::optional<RgbColor> barTint;
    std::optional<SafariTransition> transition;
    std::vector<std::string> events;
};

// Hands out fake sheets but keeps only weak references to them. The plugin is thus the owner under
// test, and an expired entry shows that it has let a sheet go.
class FakeSheetPresenter final : public SafariViewPresenter {
public:
    std::shared_ptr<SafariSheet> createSheet(const Url& url, bool readerMode) override
    {
        auto sheet = std::make_shared<FakeSheet>(url.absoluteString(), readerMode);
        sheets.push_back(sheet);
        return sheet;
    }
    std::vector<std::weak_ptr<FakeSheet>> sheets;
    // Gives null both when no sheet was made and when the newest one has already been released.
    std::shared_ptr<FakeSheet> last() const { return sheets.empty() ? nullptr : sheets.back().lock(); }
};

class SafariViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher();
        TSRPluginFactory::shared().registerClass<SafariViewController>("SafariViewController");
        host = FakeHost::create();
        // The key is the service name in lower case, while the tests send commands to
        // "SafariViewController" in mixed case.
        host->registry().pluginsMap()["safariviewcontroller"] = "SafariViewController";
        presenter = std::make_shared<FakeSheetPresenter>();
        // The lambda reads the member through the fixture, so a request for a presenter gets the
        // same fake that the test inspects.
        host->mutablePresenters().provide<SafariViewPresenter>([this](const TSRPresenterContext&) { return presenter; });
    }
    // Drops the host while the presenter still exists. Left to the destructor, members would go in
    // reverse order, the presenter before the host whose provider lambda refers to it.
    void TearDown() override { host.reset(); }

    std::shared_ptr<SafariViewController> plugin()
    {
        return std::dynamic_pointer_cast<SafariViewController>(host->registry().getCommandInstance("SafariViewController"));
    }
    // Returns what has been collected for the id so far, not just the answers to this call. A test
    // that counts answers therefore needs a fresh id for each call.
    std::vector<PageAnswer> call(const std::string& id, const std::string& action, Value arguments = Value::array())
    {
        host->postMessage(commandArray(id, "SafariViewController", action, std::move(arguments)));
        return answersFor(id);
    }
    // Moves new answers from the page into m_answers and returns copies of those for one id.
    // Answers for other ids met on the way stay stored, so S1 can still be asked about after S2
    // was called, and asking twice gives the same list.
    std::vector<PageAnswer> answersFor(const std::string& id)
    {
        // Work run in one round can queue more work or answers, so draining and collecting are
        // repeated a fixed three times instead of once.
        for (int round = 0; round < 3; ++round) {
            testDispatcher().drain();
            for (auto& answer : takePageAnswers(host->engine()))
                m_answers.push_back(std::move(answer));
        }
        std::vector<PageAnswer> selected;
        for (const auto& answer : m_answers) {
            if (answer.callbackId == id)
                selected.push_back(answer);
        }
        return selected;
    }
    // The messages alone, in the order they arrived. Status and keepCallback are left out, so
    // tests that check those use answersFor.
    std::vector<Value> eventsFor(const std::string& id)
    {
        std::vector<Value> events;
        for (const auto& answer : answersFor(id))
            events.push_back(answer.message);
        return events;
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<FakeSheetPresenter> presenter;

private:
    std::vector<PageAnswer> m_answers;
};

// The nested braces build an object, so event("opened") equals {"event": "opened"}.
Value event(const char* name) { return Value { { "event", name } }; }

TEST_F(SafariViewTest, IsAvailableWhenThePlatformMakesSheets)
{
    auto answers = call("S1", "isAvailable");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, true);
    host->mutablePresenters().remove<SafariViewPresenter>();
    // Clearing the registry along with the presenter keeps the second call from being answered by
    // the plugin instance that was made while sheets were available.
    host->registry().clear();
    answers = call("S2", "isAvailable");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, false);
    // Without a presenter, show must give one error and no "opened" event.
    answers = call("S3", "show", Value::array({ { { "url", "https://example.org/" } } }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_ERROR);
}

TEST_F(SafariViewTest, ShowRefusesWhatIsNoWebAddress)
{
    struct Case {
        Value arguments;
        const char* error;
    };
    // The cases follow the order of the checks. A missing, empty or non-string url counts as
    // empty, then the scheme is judged, then the address as a whole. A bare "http" gets past the
    // scheme check and fails as "bad url", while "example.org" already fails on the scheme.
    const std::vector<Case> cases = {
        { Value::array(), "url can't be empty" },
        { Value::array({ Value::object() }), "url can't be empty" },
        { Value::array({ { { "url", "" } } }), "url can't be empty" },
        { Value::array({ { { "url", 5 } } }), "url can't be empty" },
        { Value::array({ { { "url", "ftp://example.org/file" } } }), "url must start with http or https" },
        { Value::array({ { { "url", "example.org" } } }), "url must start with http or https" },
        // Beginning with "http" is not enough: the sheet only shows web pages.
        { Value::array({ { { "url", "httpfake://example.org/" } } }), "url must start with http or https" },
        { Value::array({ { { "url", "http://exa mple.org/" } } }), "bad url" },
        { Value::array({ { { "url", "https://" } } }), "bad url" },
        { Value::array({ { { "url", "http" } } }), "bad url" },
    };
    // Each case gets its own id, Bad1, Bad2 and so on. With a shared id the second case would find
    // two answers and fail the size check.
    int next = 0;
    for (const auto& entry : cases) {
        const auto answers = call("Bad" + std::to_string(++next), "show", entry.arguments);
        ASSERT_EQ(answers.size(), 1u) << entry.arguments.dump();
        EXPECT_EQ(answers[0].status, TSRCommandStatus_ERROR) << entry.arguments.dump();
        EXPECT_EQ(answers[0].message, entry.error) << entry.arguments.dump();
        EXPECT_FALSE(answers[0].keepCallback);
    }
    // A refused show must leave nothing behind: no sheet was created, and no callback id is kept
    // that later events could go to.
    EXPECT_TRUE(presenter->sheets.empty());
    EXPECT_FALSE(plugin()->callbackId());
}

TEST_F(SafariViewTest, ASessionOpensLoadsAndClosesOnce)
{
    // The upper-case scheme is accepted and the address reaches the sheet unchanged, with neither
    // scheme nor host lowered. The number 1 counts as true for animated.
    auto answers = call("S1", "show", Value::array({ { { "url", "HTTPS://Example.org/page" }, { "animated", 1 } } }));
    auto sheet = presenter->last();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->url, "HTTPS://Example.org/page");
    EXPECT_FALSE(sheet->readerMode);
    EXPECT_EQ(sheet->events, (std::vector<std::string> { "present animated" }));
    // A load reported as unsuccessful still has to produce "loaded".
    plugin()->didCompleteInitialLoad(false);
    plugin()->safariViewControllerDidFinish();
    // The second finish must send nothing, since the first already sent "closed" and gave up the
    // callback.
    plugin()->safariViewControllerDidFinish();
    EXPECT_EQ(eventsFor("S1"), (std::vector<Value> { event("opened"), event("loaded"), event("closed") }));
    // The callback has to stay open for "opened" and "loaded" and be released with "closed", the
    // last event of the session.
    answers = answersFor("S1");
    EXPECT_TRUE(answers[0].keepCallback);
    EXPECT_TRUE(answers[1].keepCallback);
    EXPECT_FALSE(answers[2].keepCallback);
    EXPECT_FALSE(plugin()->callbackId());
    // A later hide answers OK and sends nothing else.
    const auto hidden = call("S2", "hide");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].status, TSRCommandStatus_OK);
    EXPECT_TRUE(hidden[0].message.is_null());
    EXPECT_EQ(eventsFor("S1").size(), 3u);
    // The closed sheet is still told to dismiss, and with animation, as this session was shown
    // with animated set. The hidden session below, shown without it, expects a plain "dismiss".
    EXPECT_EQ(sheet->events.back(), "dismiss animated");
}

// "opened" and "loaded" are expected even though the sheet is never presented. Only the finish
// call ends a session, so after hide there is no "closed" event and the callback id is still S1.
TEST_F(SafariViewTest, HiddenLoadsInvisiblyAndHideNeitherClosesNorForgetsTheSession)
{
    call("S1", "show", Value::array({ { { "url", "https://example.org/" }, { "hidden", true } } }));
    auto sheet = presenter->last();
    EXPECT_EQ(sheet->events, (std::vector<std::string> { "hidden" }));
    plugin()->didCompleteInitialLoad(true);
    call("S2", "hide");
    EXPECT_EQ(sheet->events, (std::vector<std::string> { "hidden", "dismiss" }));
    EXPECT_EQ(eventsFor("S1"), (std::vector<Value> { event("opened"), event("loaded") }));
    EXPECT_EQ(plugin()->callbackId(), "S1");
}

TEST_F(SafariViewTest, OnlyTrueCountsForFlags)
{
    struct Case {
        Value animated;
        bool counts;
    };
    // True and a number equal to 1 count, whether written 1 or 1.0. The string "true", the number
    // 2 and null do not.
    const std::vector<Case> cases
        = { { true, true }, { 1, true }, { 1.0, true }, { false, false }, { "true", false }, { 2, false }, { Value(), false } };
    int next = 0;
    for (const auto& entry : cases) {
        // The same value is given to animated and to enterReaderModeIfAvailable, so each case
        // checks both flags under one rule.
        call("A" + std::to_string(++next), "show",
            Value::array({ { { "url", "https://example.org/" }, { "animated", entry.animated }, { "transition", "fade" },
                { "enterReaderModeIfAvailable", entry.animated } } }));
        auto sheet = presenter->last();
        EXPECT_EQ(sheet->events.front(), entry.counts ? "present animated" : "present") << entry.animated.dump();
        EXPECT_EQ(sheet->readerMode, entry.counts) << entry.animated.dump();
        // The transition is only used for an animated presentation.
        EXPECT_EQ(sheet->transition, entry.counts ? SafariTransition::CrossDissolve : SafariTransition::CoverVertical);
    }
}

TEST_F(SafariViewTest, TransitionsByName)
{
    // Names are matched with their case, so "FLIP" falls back to CoverVertical just as the unknown
    // "slide" does.
    const std::vector<std::pair<const char*, SafariTransition>> cases = {
        { "curl", SafariTransition::PartialCurl },
        { "fade", SafariTransition::CrossDissolve },
        { "flip", SafariTransition::FlipHorizontal },
        { "FLIP", SafariTransition::CoverVertical },
        { "slide", SafariTransition::CoverVertical },
    };
    for (const auto& [name, transition] : cases) {
        // Reusing the id "T" does no harm here, because the test looks at the newest sheet and not
        // at the collected answers.
        call("T", "show",
            Value::array({ { { "url", "https://example.org/" }, { "animated", true }, { "transition", name } } }));
        EXPECT_EQ(presenter->last()->transition, transition) << name;
    }
}

TEST_F(SafariViewTest, ColoursFollowTheOlderTintNameOnlyWithoutTheNewerOnes)
{
    const RgbColor red { 1, 0, 0, 1 };
    const RgbColor green { 0, 1, 0, 1 };
    const RgbColor blue { 0, 0, 1, 1 };
    struct Case {
        Value options;
        std::optional<RgbColor> control;
        std::optional<RgbColor> bar;
    };
    // For the controls, controlTintColor wins over tintColor: red and green given together yield
    // green. An empty optional means that the sheet's setter must not be called at all, rather
    // than called with a default colour.
    const std::vector<Case> cases = {
        { { { "tintColor", "#ff0000" } }, red, std::nullopt },
        { { { "controlTintColor", "#00ff00" } }, green, std::nullopt },
        { { { "tintColor", "#ff0000" }, { "controlTintColor", "#00ff00" } }, green, std::nullopt },
        { { { "barColor", "#0000ff" } }, std::nullopt, blue },
        { { { "controlTintColor", "#00ff00" }, { "barColor", "#0000ff" } }, green, blue },
        // With a bar colour the older name is not read for the controls.
        { { { "tintColor", "#ff0000" }, { "barColor", "#0000ff" } }, std::nullopt, blue },
        { Value::object(), std::nullopt, std::nullopt },
    };
    // Taken by value because the url is added to each case's options before the call.
    for (auto entry : cases) {
        entry.options["url"] = "https://example.org/";
        call("C", "show", Value::array({ entry.options }));
        auto sheet = presenter->last();
        EXPECT_EQ(sheet->controlTint, entry.control) << entry.options.dump();
        EXPECT_EQ(sheet->barTint, entry.bar) << entry.options.dump();
    }
}

TEST_F(SafariViewTest, AnotherShowReplacesTheSheetAndTheCallback)
{
    call("S1", "show", Value::array({ { { "url", "https://example.org/one" } } }));
    call("S2", "show", Value::array({ { { "url", "https://example.org/two" } } }));
    ASSERT_EQ(presenter->sheets.size(), 2u);
    // The presenter holds sheets weakly, so expiry proves that the second show made the plugin
    // release the first sheet.
    EXPECT_TRUE(presenter->sheets[0].expired());
    plugin()->didCompleteInitialLoad(true);
    // The replaced session gets no "closed" event, and the load reported afterwards goes to S2
    // alone.
    EXPECT_EQ(eventsFor("S1"), (std::vector<Value> { event("opened") }));
    EXPECT_EQ(eventsFor("S2"), (std::vector<Value> { event("opened"), event("loaded") }));
}

TEST(SafariAddressLine, ShowsTheHostAndWhetherTheConnectionIsSecure)
{
    struct Case {
        const char* url;
        bool trusted;
        const char* text;
        bool secure;
    };
    const std::vector<Case> cases = {
        { "https://example.org/path?q=1", true, "example.org", true },
        { "https://Example.ORG/", true, "example.org", true },
        { "https://example.org/", false, "Not secure \u2014 example.org", false },
        { "http://example.org/", true, "Not secure \u2014 example.org", false },
        { "https://xn--80ak6aa92e.com/", true, "xn--80ak6aa92e.com", true },
        { "http://127.0.0.1:8080/", false, "Not secure \u2014 127.0.0.1", false },
    };
    for (const auto& entry : cases) {
        const auto line = SafariAddressLine::forPage(Url::parse(entry.url), entry.trusted);
        EXPECT_EQ(line.text(), entry.text) << entry.url;
        EXPECT_EQ(line.secure, entry.secure) << entry.url;
    }
    // Without a page address the text is empty, with no "Not secure" prefix, whatever the trust
    // flag says.
    EXPECT_EQ(SafariAddressLine::forPage(std::nullopt, true).text(), "");
}

} // namespace
