// The in-app browser plugin: its actions, its events, the navigation gate, injection and
// its answers, against a fake screen.
#include "BrowserTestSupport.h"

#include "base/NotificationCenter.h"

using namespace tsr;
using namespace tsr::testing;

namespace {

using InAppBrowserTest = BrowserFixture;

// The shape shared by beforeload, loadstart and loadstop. Events with more fields, or without a
// URL, are written out where they are expected.
Value event(const std::string& type, const std::string& url) { return Value { { "type", type }, { "url", url } }; }

// The error comes before any session begins: no screen is made and the plugin does not take the
// callback as its own. The callback is still kept, like that of an open that works.
TEST_F(InAppBrowserTest, OpenWithoutAUrlIsAnErrorThatKeepsTheCallback)
{
    call("IAB1", "open");
    const auto answers = this->answers("IAB1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answers[0].message, "incorrect number of arguments");
    EXPECT_TRUE(answers[0].keepCallback);
    EXPECT_EQ(presenter->screensMade, 0);
    EXPECT_FALSE(plugin()->callbackId());
}

// Covers the targets that need no browser screen, so the count of screens stays at zero
// throughout.
TEST_F(InAppBrowserTest, TargetsChooseWhereTheUrlGoes)
{
    // "_self" (and no target) load in the application's web view, relative to its page.
    call("IAB1", "open", Value::array({ "other.html" }));
    // The space must be escaped on the way to the engine: "a b" arrives as "a%20b".
    call("IAB2", "open", Value::array({ "https://example.org/a b", "_self" }));
    ASSERT_EQ(host->engine().loadedRequests().size(), 2u);
    EXPECT_EQ(host->engine().loadedRequests()[0].url.absoluteString(), "app://localhost/www/other.html");
    EXPECT_EQ(host->engine().loadedRequests()[1].url.absoluteString(), "https://example.org/a%20b");
    // "_system" and links to the media store go to the desktop.
    call("IAB3", "open", Value::array({ "https://example.org/", "_system" }));
    // The address outweighs the target here: although "_blank" is asked for, the link goes to the
    // desktop.
    call("IAB4", "open", Value::array({ "https://itunes.apple.com/app/id1", "_blank" }));
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "https://example.org/", "https://itunes.apple.com/app/id1" }));
    EXPECT_EQ(presenter->screensMade, 0);
    // Every target answers OK and keeps the callback for the events.
    for (const char* id : { "IAB1", "IAB2", "IAB3", "IAB4" }) {
        const auto answers = this->answers(id);
        ASSERT_EQ(answers.size(), 1u) << id;
        EXPECT_EQ(answers[0].status, TSRCommandStatus_OK) << id;
        EXPECT_TRUE(answers[0].message.is_null()) << id;
        EXPECT_TRUE(answers[0].keepCallback) << id;
    }
}

// The notification is the fallback for a URL the desktop refuses. The first open is refused and
// reaches the observer; the second is taken, so the count stays at 1.
TEST_F(InAppBrowserTest, AUrlNobodyOnTheDesktopTakesReachesTheOpenUrlHandlers)
{
    opener.outcome = false;
    std::vector<std::string> seen;
    // The notification carries a Url object; any_cast throws if it holds another type, which would
    // fail the test.
    auto token = NotificationCenter::defaultCenter().addObserver(TSRPluginHandleOpenURLNotification,
        [&](const Notification& note) { seen.push_back(std::any_cast<Url>(note.object).absoluteString()); });
    call("IAB1", "open", Value::array({ "myapp://callback?x=1", "_system" }));
    EXPECT_EQ(seen, (std::vector<std::string> { "myapp://callback?x=1" }));
    opener.outcome = true;
    call("IAB2", "open", Value::array({ "https://example.org/", "_system" }));
    EXPECT_EQ(seen.size(), 1u);
}

// The option text is a list of key=value pairs. Keys that are left out keep their defaults, so the
// toolbar stays on, and the value FORMSHEET is understood in spite of its capitals.
TEST_F(InAppBrowserTest, BlankBuildsTheScreenFromTheOptionsAndShowsIt)
{
    call("IAB1", "open",
        Value::array({ "https://example.org/", "_blank",
            "location=no,toolbarposition=top,closebuttoncaption=Close,lefttoright=yes,presentationstyle=FORMSHEET,"
            "transitionstyle=crossdissolve" }));
    auto shown = screen();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->locationBar, false);
    EXPECT_EQ(shown->toolbar, true);
    EXPECT_EQ(shown->toolbarPosition, "top");
    EXPECT_EQ(shown->closeCaption, "Close");
    EXPECT_FALSE(shown->closeColor);
    // With the order left to right and the navigation buttons present, the replaced close button
    // goes to index 4; the next test hides those buttons and gets index 1.
    EXPECT_EQ(shown->closeIndex, 4);
    EXPECT_EQ(shown->presentationStyle, BrowserPresentationStyle::FormSheet);
    EXPECT_EQ(shown->transitionStyle, BrowserTransitionStyle::CrossDissolve);
    EXPECT_EQ(shown->navigations, (std::vector<std::string> { "https://example.org/" }));
    EXPECT_EQ(shown->events, (std::vector<std::string> { "present animated" }));
    EXPECT_EQ(plugin()->callbackId(), "IAB1");
}

// Without a caption or colour the layout options alone leave the index unset. No close stands
// between the two opens, so the second one changes the button of a browser that is already open.
// Either value is enough, and the caption stays unset when only the colour is given.
TEST_F(InAppBrowserTest, TheCloseButtonIsOnlyReplacedWhenACaptionOrColourIsGiven)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank", "lefttoright=yes,hidenavigationbuttons=yes" }));
    EXPECT_FALSE(screen()->closeIndex);
    call("IAB2", "open",
        Value::array({ "https://example.org/", "_blank", "lefttoright=yes,hidenavigationbuttons=yes,closebuttoncolor=#ff0000" }));
    EXPECT_EQ(screen()->closeIndex, 1);
    EXPECT_EQ(screen()->closeColor, "#ff0000");
    EXPECT_FALSE(screen()->closeCaption);
}

// Loading and showing are separate steps: the hidden browser has one navigation but no "present"
// until `show`. `hide` takes the window away yet keeps the callback, so the session goes on and no
// exit is reported.
TEST_F(InAppBrowserTest, HiddenLoadsWithoutShowingUntilShowAndHideDismissesWithoutEndingTheSession)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank", "hidden=yes" }));
    auto shown = screen();
    EXPECT_EQ(shown->navigations.size(), 1u);
    EXPECT_TRUE(shown->events.empty());
    call("", "show");
    EXPECT_EQ(shown->events, (std::vector<std::string> { "present animated" }));
    call("", "hide");
    EXPECT_EQ(shown->events, (std::vector<std::string> { "present animated", "dismiss animated" }));
    EXPECT_EQ(plugin()->callbackId(), "IAB1");
    // The open's own OK is still among the answers, but its message is null and so it does not
    // count as an event.
    EXPECT_EQ(eventTypes("IAB1"), std::vector<std::string> {});
}

// Follows one session from first load to exit and compares the complete list of messages, so an
// event too many fails as surely as one missing.
TEST_F(InAppBrowserTest, ASessionReportsLoadsMessagesAndOneExit)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    auto shown = screen();
    // Drops the OK of the open, so that index 0 below is the first event.
    forgetAnswers();

    EXPECT_EQ(shown->decide("https://example.org/"), true);
    // A subframe loads without an event.
    EXPECT_EQ(shown->decide("https://ads.example.net/frame", "https://example.org/"), true);
    // The page's address is set by hand, as the fake screen loads nothing; loadstop and loaderror
    // both report it.
    shown->pageURL = Url::parse("https://example.org/");
    plugin()->didFinishNavigation();
    plugin()->didFailNavigation({ -1009, "The Internet connection appears to be offline." });
    // Messages that are text are parsed as JSON. The object and the array become events, while
    // text that does not parse and a plain number produce none.
    plugin()->didReceiveScriptMessage(Value("{\"my\":\"message\"}"));
    plugin()->didReceiveScriptMessage(Value("[1,2]"));
    plugin()->didReceiveScriptMessage(Value("not json"));
    plugin()->didReceiveScriptMessage(Value(42));

    call("", "close");
    // The second close finds no session, so it must not add a second exit.
    call("", "close");
    const auto answers = this->answers("IAB1");
    std::vector<Value> messages;
    for (const auto& answer : answers)
        messages.push_back(answer.message);
    EXPECT_EQ(messages,
        (std::vector<Value> {
            event("loadstart", "https://example.org/"),
            event("loadstop", "https://example.org/"),
            Value { { "type", "loaderror" }, { "url", "https://example.org/" }, { "code", -1009 },
                { "message", "The Internet connection appears to be offline." } },
            Value { { "type", "message" }, { "data", { { "my", "message" } } } },
            Value { { "type", "message" }, { "data", { 1, 2 } } },
            Value { { "type", "exit" } },
        }));
    ASSERT_EQ(answers.size(), 6u);
    // The last answer is the exit, which alone ends the callback; the five before it keep it open.
    // If one of them did not, the page would receive no later events.
    for (std::size_t i = 0; i + 1 < answers.size(); ++i)
        EXPECT_TRUE(answers[i].keepCallback) << i;
    // Index 2 is the loaderror, the one event here sent with an error status.
    EXPECT_EQ(answers[2].status, TSRCommandStatus_ERROR);
    EXPECT_FALSE(answers.back().keepCallback);
    EXPECT_FALSE(plugin()->callbackId());
    EXPECT_TRUE(shown->tornDown);
    EXPECT_FALSE(plugin()->inAppBrowserViewController());
}

// The first loadstop comes before any navigation was decided and with no page address, so its URL
// is empty text: the URL given to `open` is not used for it. After the decision on "/next", that
// URL is the fallback.
TEST_F(InAppBrowserTest, LoadstopFallsBackToTheDecidedUrlThenToEmptyText)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    auto shown = screen();
    forgetAnswers();
    plugin()->didFinishNavigation();
    shown->decide("https://example.org/next");
    plugin()->didFinishNavigation();
    EXPECT_EQ(eventTypes("IAB1"), (std::vector<std::string> { "loadstop", "loadstart", "loadstop" }));
    const auto answers = this->answers("IAB1");
    EXPECT_EQ(answers[0].message["url"], "");
    EXPECT_EQ(answers[2].message["url"], "https://example.org/next");
}

// Each late call writes its own log line and sends nothing back, not even an error.
TEST_F(InAppBrowserTest, ActionsAfterTheSessionEndedOnlyLog)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    call("", "close");
    forgetAnswers();
    LogCapture log;
    call("", "close");
    call("", "show");
    call("", "hide");
    call("", "loadAfterBeforeload", Value::array({ "https://example.org/" }));
    EXPECT_TRUE(log.contains("IAB.close() called but it was already closed."));
    EXPECT_TRUE(log.contains("Tried to show IAB after it was closed."));
    EXPECT_TRUE(log.contains("Tried to hide IAB after it was closed."));
    EXPECT_TRUE(log.contains("Tried to invoke loadAfterBeforeload on IAB after it was closed."));
    EXPECT_TRUE(answers().empty());
}

// A running browser is navigated rather than rebuilt. Its screen keeps the options it was made
// with, hence the first toolbar colour, while the events move to the callback of the latest open.
TEST_F(InAppBrowserTest, ASecondOpenReusesTheScreenAndMovesTheEventsToItsCallback)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank", "toolbarcolor=#ff0000" }));
    auto first = screen();
    call("IAB2", "open", Value::array({ "https://example.org/second", "_blank", "toolbarcolor=#00ff00" }));
    EXPECT_EQ(presenter->screensMade, 1);
    EXPECT_EQ(first->options.toolbarcolor, "#ff0000");
    EXPECT_EQ(first->navigations, (std::vector<std::string> { "https://example.org/", "https://example.org/second" }));
    forgetAnswers();
    first->decide("https://example.org/second");
    EXPECT_EQ(eventTypes("IAB2"), std::vector<std::string> { "loadstart" });
    EXPECT_TRUE(eventTypes("IAB1").empty());
}

// The failed open is answered on its own callback and must not replace the one in use, or the
// running session would report to a page that holds no browser.
TEST_F(InAppBrowserTest, AnOpenWithoutAUrlLeavesTheRunningSessionItsCallback)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    call("IAB2", "open");
    forgetAnswers();
    screen()->decide("https://example.org/");
    EXPECT_EQ(eventTypes("IAB1"), std::vector<std::string> { "loadstart" });
}

// A reset ends the session as a close does, with an exit to its callback. The plugin itself stays
// registered as the instance.
TEST_F(InAppBrowserTest, ResetOfTheApplicationsPageClosesTheBrowser)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    plugin()->onReset();
    EXPECT_EQ(eventTypes("IAB1"), std::vector<std::string> { "exit" });
    EXPECT_EQ(TSRWKInAppBrowser::getInstance(), plugin());
}

// The value of `beforeload` decides which methods are held: "get" holds GET alone, "yes" holds GET
// and POST, and "no" or nothing holds neither. It is compared exactly, so "GET" in capitals turns
// the gate off.
TEST_F(InAppBrowserTest, TheGateHoldsBackTopLevelNavigationsUntilThePageApproves)
{
    struct Case {
        const char* options;
        const char* method;
        bool held;
    };
    const std::vector<Case> cases = {
        { "beforeload=get", "GET", true },
        { "beforeload=get", "POST", false },
        { "beforeload=yes", "POST", true },
        { "beforeload=yes", "GET", true },
        { "beforeload=no", "GET", false },
        { "", "GET", false },
        { "beforeload=GET", "GET", false },
    };
    int next = 0;
    // Each set of options is opened and closed once beforehand, so the checks below run on a
    // plugin that has been through seven sessions, and state left over from one of them would
    // show.
    for (const auto& entry : cases) {
        const std::string id = "IAB" + std::to_string(++next);
        call(id, "open", Value::array({ "https://example.org/", "_blank", entry.options }));
        call("", "close");
        forgetAnswers();
    }
    next = 0;
    for (const auto& entry : cases) {
        const std::string id = "Gate" + std::to_string(++next);
        call(id, "open", Value::array({ "https://example.org/", "_blank", entry.options }));
        auto shown = screen();
        forgetAnswers();
        const auto decision = shown->decide("https://example.org/page", std::nullopt, entry.method);
        EXPECT_EQ(decision, !entry.held) << entry.options << " " << entry.method;
        // A held navigation reports beforeload in place of loadstart. The loadstart follows once
        // the approved load is decided, as the next test shows.
        EXPECT_EQ(eventTypes(id), std::vector<std::string> { entry.held ? "beforeload" : "loadstart" })
            << entry.options << " " << entry.method;
        if (entry.held) {
            EXPECT_EQ(answers(id)[0].message, event("beforeload", "https://example.org/page"));
        }
        // A subframe is never held back.
        EXPECT_EQ(shown->decide("https://example.org/frame", "https://example.org/page", entry.method), true);
        // Ends the session, so that the next case opens a new screen instead of reusing this one.
        call("", "close");
    }
}

// The flag behind waitForBeforeload is the gate: true after the open, lowered by the approval, and
// raised again by the navigation it lets through. One approval therefore covers one load, and
// "/next" is held again.
TEST_F(InAppBrowserTest, AnApprovedLoadPassesOnceAndTheGateClosesAgain)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank", "beforeload=get" }));
    auto shown = screen();
    EXPECT_TRUE(plugin()->waitForBeforeload());
    EXPECT_EQ(shown->decide("https://example.org/"), false);
    call("", "loadAfterBeforeload", Value::array({ "https://example.org/" }));
    EXPECT_FALSE(plugin()->waitForBeforeload());
    // The same URL appears twice: once from the open, whose navigation was held, and once from the
    // approval, which has to start the load anew.
    EXPECT_EQ(shown->navigations, (std::vector<std::string> { "https://example.org/", "https://example.org/" }));
    EXPECT_EQ(shown->decide("https://example.org/"), true);
    EXPECT_TRUE(plugin()->waitForBeforeload());
    EXPECT_EQ(shown->decide("https://example.org/next"), false);
    EXPECT_EQ(eventTypes("IAB1"), (std::vector<std::string> { "beforeload", "loadstart", "beforeload" }));
}

// One call yields both log lines: the lack of the option is reported without ending the call, and
// the lack of a URL then ends it. The single navigation is that of the open.
TEST_F(InAppBrowserTest, LoadAfterBeforeloadChecksItsCall)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    auto shown = screen();
    LogCapture log;
    call("", "loadAfterBeforeload");
    EXPECT_TRUE(log.contains("unexpected loadAfterBeforeload called without feature beforeload=get|post"));
    EXPECT_TRUE(log.contains("loadAfterBeforeload called with nil argument, ignoring."));
    EXPECT_EQ(shown->navigations.size(), 1u);
}

// This mode never holds a load back; it reports the lack of support and lets the load go on. The
// report precedes the subframe check, so the main page gives loaderror and loadstart, and the
// frame gives loaderror alone.
TEST_F(InAppBrowserTest, PostModeReportsEachNavigationAndLetsItLoad)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank", "beforeload=post" }));
    auto shown = screen();
    forgetAnswers();
    LogCapture log;
    EXPECT_EQ(shown->decide("https://example.org/"), true);
    EXPECT_EQ(shown->decide("https://example.org/frame", "https://example.org/"), true);
    EXPECT_EQ(eventTypes("IAB1"), (std::vector<std::string> { "loaderror", "loadstart", "loaderror" }));
    const auto answers = this->answers("IAB1");
    EXPECT_EQ(answers[0].status, TSRCommandStatus_ERROR);
    // The code is the text "-1" here, whereas a failed navigation reports a number.
    EXPECT_EQ(answers[0].message,
        (Value { { "type", "loaderror" }, { "url", "https://example.org/" }, { "code", "-1" },
            { "message", "beforeload doesn't yet support POST requests" } }));
    EXPECT_EQ(log.count("beforeload doesn't yet support POST requests"), 2u);
}

// Each of these seven URLs is refused in the browser, stops the load once and is passed to the
// desktop unchanged. Schemes match regardless of case, as the last entry shows.
TEST_F(InAppBrowserTest, SystemSchemesGoToTheDesktopWithoutLoadstart)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    auto shown = screen();
    forgetAnswers();
    const std::vector<std::string> urls
        = { "mailto:someone@example.org", "tel:+15550100", "sms:+15550100", "geo:0,0", "itms-apps://app/1",
              "itms-appss://app/1", "MAILTO:upper@example.org" };
    for (const auto& url : urls)
        EXPECT_EQ(shown->decide(url), false) << url;
    EXPECT_EQ(opener.opened, urls);
    EXPECT_EQ(shown->stops, static_cast<int>(urls.size()));
    EXPECT_TRUE(eventTypes("IAB1").empty());
}

// The navigation is refused as a new window and its URL is loaded in the existing view instead.
// Refusing it alone would make the link do nothing; allowing it would need a second window.
TEST_F(InAppBrowserTest, ANewWindowLoadsInTheBrowserItself)
{
    call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
    auto shown = screen();
    forgetAnswers();
    EXPECT_EQ(shown->decide("https://example.org/popup", std::nullopt, "GET", false), false);
    EXPECT_EQ(shown->navigations, (std::vector<std::string> { "https://example.org/", "https://example.org/popup" }));
    EXPECT_EQ(eventTypes("IAB1"), std::vector<std::string> { "loadstart" });
}

// The three clean-ups run asynchronously, and the fake keeps their completions so that the test
// can finish them one by one. Loading earlier could use the old data, or lose new data to a
// clean-up still running.
TEST_F(InAppBrowserTest, CleanUpsFinishBeforeTheFirstLoad)
{
    LogCapture log;
    call("IAB1", "open",
        Value::array({ "https://example.org/", "_blank", "cleardata=yes,clearcache=yes,clearsessioncache=yes" }));
    auto shown = screen();
    ASSERT_EQ(presenter->cleanUps.size(), 3u);
    EXPECT_EQ(presenter->cleanUps[0].first, "all data");
    EXPECT_EQ(presenter->cleanUps[1].first, "all cookies");
    EXPECT_EQ(presenter->cleanUps[2].first, "session cookies");
    // Shown at once, loading nothing yet.
    EXPECT_TRUE(shown->navigations.empty());
    EXPECT_EQ(shown->events, (std::vector<std::string> { "present animated" }));
    // A second open meanwhile replaces the load that waits.
    call("IAB2", "open", Value::array({ "https://example.org/second", "_blank" }));
    EXPECT_TRUE(shown->navigations.empty());
    presenter->cleanUps[0].second();
    presenter->cleanUps[1].second();
    // Two of the three are done, which is not enough to release the load.
    EXPECT_TRUE(shown->navigations.empty());
    EXPECT_TRUE(log.contains("Removed all WKWebView data"));
    presenter->cleanUps[2].second();
    presenter->cleanUps.clear();
    // Just the latest URL is loaded; the first one was replaced while it waited and is never
    // requested.
    EXPECT_EQ(shown->navigations, (std::vector<std::string> { "https://example.org/second" }));
    // Without clean-ups a load goes at once.
    call("IAB3", "open", Value::array({ "https://example.org/third", "_blank" }));
    EXPECT_EQ(shown->navigations.back(), "https://example.org/third");
}

// ---- injection ----

class InjectionTest : public BrowserFixture {
protected:
    void SetUp() override
    {
        // The base class has to set up first, as `call` needs its plugin. The OK of the open is
        // then dropped, so a test that sees an empty list knows that no injection was answered.
        BrowserFixture::SetUp();
        call("IAB1", "open", Value::array({ "https://example.org/", "_blank" }));
        shown = screen();
        forgetAnswers();
    }
    std::shared_ptr<FakeBrowserScreen> shown;
};

// An injection runs two scripts, the definition of the handler and then the wrapped source, and
// its callback stays open until a message with its id arrives. Running them is not an answer, so
// the list is still empty after four injections.
TEST_F(InjectionTest, EachInjectionDefinesTheHandlerFirstAndWaitsForItsOwnAnswer)
{
    call("Inject1", "injectScriptCode", Value::array({ "document.title" }));
    ASSERT_EQ(shown->scripts.size(), 2u);
    EXPECT_NE(shown->scripts[0].find("w._tsrMessageHandler = function(id,d)"), std::string::npos);
    // The result is wrapped in an array before it becomes text, so the title arrives as ["Title"]
    // and any value has the same outer form.
    EXPECT_EQ(shown->scripts[1], "_tsrMessageHandler(\"Inject1\",JSON.stringify([eval(\"document.title\")]));");
    call("Inject2", "injectStyleFile", Value::array({ "https://example.org/a.css" }));
    call("Inject3", "injectScriptFile", Value::array({ "https://example.org/a.js" }));
    call("Inject4", "injectStyleCode", Value::array({ "body{}" }));
    EXPECT_TRUE(answers().empty());

    plugin()->didReceiveScriptMessage(Value { { "id", "Inject1" }, { "d", "[\"Title\"]" } });
    // A message without `d` is a valid answer with no result, and gives OK with an empty array.
    // Inject3 has JSON that is not an array and Inject4 has no text at all; both end in a JSON
    // exception.
    plugin()->didReceiveScriptMessage(Value { { "id", "Inject2" } });
    plugin()->didReceiveScriptMessage(Value { { "id", "Inject3" }, { "d", "{\"not\":\"an array\"}" } });
    plugin()->didReceiveScriptMessage(Value { { "id", "Inject4" }, { "d", 5 } });
    const auto all = answers();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].callbackId, "Inject1");
    EXPECT_EQ(all[0].status, TSRCommandStatus_OK);
    EXPECT_EQ(all[0].message, Value::array({ "Title" }));
    EXPECT_EQ(all[1].callbackId, "Inject2");
    EXPECT_EQ(all[1].message, Value::array());
    EXPECT_EQ(all[2].status, TSRCommandStatus_JSON_EXCEPTION);
    EXPECT_TRUE(all[2].message.is_null());
    EXPECT_EQ(all[3].status, TSRCommandStatus_JSON_EXCEPTION);
    // An injection has a single answer, so its callback is closed by success and failure alike.
    for (const auto& answer : all)
        EXPECT_FALSE(answer.keepCallback);
}

// An answer is accepted only for an id that an injection is waiting on. The session's own callback
// is refused like a foreign one, since it belongs to the events and not to an injection.
TEST_F(InjectionTest, TheBrowsedPageCannotAnswerOtherCallbacksOrTwice)
{
    call("Inject1", "injectScriptCode", Value::array({ "1+1" }));
    LogCapture log;
    // Forged answers: another plugin's callback, an id of the session's own callback, an id
    // that is not text, no id.
    plugin()->didReceiveScriptMessage(Value { { "id", "File42" }, { "d", "[\"forged\"]" } });
    plugin()->didReceiveScriptMessage(Value { { "id", "IAB1" }, { "d", "[\"forged\"]" } });
    plugin()->didReceiveScriptMessage(Value { { "id", 7 }, { "d", "[\"forged\"]" } });
    plugin()->didReceiveScriptMessage(Value { { "d", "[\"forged\"]" } });
    EXPECT_TRUE(answers().empty());
    // One log line for each of the four dropped messages.
    EXPECT_EQ(log.lines().size(), 4u);
    // The page may answer a pending injection first; the wrapper's own answer then finds
    // nothing waiting.
    plugin()->didReceiveScriptMessage(Value { { "id", "Inject1" }, { "d", "[2]" } });
    // The first answer removed the id from those waiting, so this one is dropped and logged as the
    // fifth line. The page gets [2] and not [3].
    plugin()->didReceiveScriptMessage(Value { { "id", "Inject1" }, { "d", "[3]" } });
    const auto all = answers();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].message, Value::array({ 2 }));
    EXPECT_EQ(log.lines().size(), 5u);
}

// The close forgets the injections still waiting. Without that, a page in the next session could
// answer a callback from the previous one.
TEST_F(InjectionTest, AnswersDoNotOutliveTheirSession)
{
    call("Inject1", "injectScriptCode", Value::array({ "1+1" }));
    call("", "close");
    call("IAB2", "open", Value::array({ "https://example.org/", "_blank" }));
    forgetAnswers();
    plugin()->didReceiveScriptMessage(Value { { "id", "Inject1" }, { "d", "[2]" } });
    EXPECT_TRUE(answers().empty());
}

// "INVALID" stands for a call without a callback. The source is then not wrapped, because there is
// nobody to send its result to, and no id is noted as waiting.
TEST_F(InjectionTest, WithoutACallbackTheSourceRunsAsItIsAndNothingWaits)
{
    call("INVALID", "injectScriptCode", Value::array({ "window.x = 1" }));
    ASSERT_EQ(shown->scripts.size(), 2u);
    EXPECT_EQ(shown->scripts[1], "window.x = 1");
    call("INVALID", "injectStyleCode", Value::array({ "body{}" }));
    // Index 3, because each injection adds the handler's definition before its own script. The CSS
    // is put in as a quoted string, so quotes in it cannot end the script's own text.
    EXPECT_EQ(shown->scripts[3],
        "(function(d) { var c = d.createElement('style'); c.innerHTML = \"body{}\"; d.body.appendChild(c); })(document)");
    // The message names the very id of the calls above, yet nothing waits for it.
    plugin()->didReceiveScriptMessage(Value { { "id", "INVALID" } });
    EXPECT_TRUE(answers().empty());
}

// The checks come before the first script, so not even the handler is defined. A missing argument
// and one that is not text are treated alike, and the callback receives no answer.
TEST_F(InjectionTest, MissingSourcesAndClosedBrowsersInjectNothing)
{
    LogCapture log;
    call("Inject1", "injectScriptCode");
    call("Inject2", "injectStyleFile", Value::array({ 12 }));
    EXPECT_TRUE(shown->scripts.empty());
    EXPECT_TRUE(log.contains("injectScriptCode called without text as argument 0, ignoring."));
    EXPECT_TRUE(log.contains("injectStyleFile called without text as argument 0, ignoring."));
    // From here on the source is valid, so it is the closed browser that stops the injection.
    call("", "close");
    call("Inject3", "injectScriptCode", Value::array({ "1" }));
    EXPECT_TRUE(shown->scripts.empty());
    EXPECT_TRUE(log.contains("Tried to injectScriptCode into IAB after it was closed."));
    EXPECT_TRUE(answers("Inject1").empty());
}

TEST_F(InjectionTest, EvaluationOutcomesAreLogged)
{
    LogCapture log;
    // The outcome must be set before the call, as the fake screen returns it when the script is
    // run. An error is logged together with the source that caused it, a success with its value.
    shown->nextEvaluationResult = TSRJavaScriptResult { Value(), std::string("ReferenceError: nope") };
    call("INVALID", "injectScriptCode", Value::array({ "nope()" }));
    EXPECT_TRUE(log.contains("evaluateJavaScript error : ReferenceError: nope : nope()"));
    shown->nextEvaluationResult = TSRJavaScriptResult { Value("Title"), std::nullopt };
    call("INVALID", "injectScriptCode", Value::array({ "document.title" }));
    EXPECT_TRUE(log.contains("Title"));
}

} // namespace
