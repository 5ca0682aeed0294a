// The push plugin against a fake client: what each action asks of the client and what the
// page receives back.
#include "PushPluginFixture.h"

#include "plugins/push/OneSignalPushSupport.h"

#include <thread>

using namespace tsr;
using namespace tsr::testing;

namespace {

using PushPluginTest = PushPluginFixture;

// Description and user info differ on purpose: pages are answered with the user info, while the
// log lines for external ids use the description, so a mix-up shows.
const OneSignalError kFailure { "Error Domain=OneSignalError Code=400", Value::object({ { "errors", Value::array({ "bad" }) } }) };

// How a case's held call is answered.
enum class Answer { Success, Failure, Accepted, Declined, None };

// One row of the table below: the page's action, the client call it must cause, how the test
// settles that call, and the status and message the page must then receive.
struct AnswerCase {
    const char* action;
    Value arguments;
    // The call the fake records (and holds, unless Answer::None).
    std::string call;
    Answer answer;
    // The rows expect 1 for an answer that delivers a result, a declined prompt included, and 9
    // for a failure.
    int status;
    // Serves twice: as the value handed to the success callback and as the message expected on the
    // page. Null means the page gets no message.
    Value message;
};

// Each row goes through the full round trip: the page calls, the fake records and holds the call,
// the test settles it, and one answer must arrive on the callback id of that call.
TEST_F(PushPluginTest, EachActionAnswersInItsShapeOnItsOwnCallbackWithKeepCallback)
{
    const Value result = Value::object({ { "success", true }, { "id", "x1" } });
    const Value tags = Value::object({ { "level", "3" } });
    const Value outcome = Value::object({ { "name", "bought" }, { "weight", 2.5 } });
    const Value posted = Value::object({ { "contents", Value::object({ { "en", "hi" } }) } });
    // "(none)" in a recorded call stands for an argument the page did not give, as with the
    // unauthenticated variants. The two answers to the provisional authorisation carry "true" and
    // "false" as text, while the prompt with a user response carries a real boolean.
    const std::vector<AnswerCase> cases {
        { "setLanguage", { "de" }, "setLanguage de", Answer::Success, 1, Value() },
        { "setLanguage", { "de" }, "setLanguage de", Answer::Failure, 9, kFailure.userInfo },
        { "promptForPushNotificationsWithUserResponse", { true }, "promptForPushNotifications true", Answer::Accepted, 1, true },
        { "promptForPushNotificationsWithUserResponse", { false }, "promptForPushNotifications false", Answer::Declined, 1, false },
        { "registerForProvisionalAuthorization", {}, "registerForProvisionalAuthorization", Answer::Accepted, 1,
            Value::object({ { "accepted", "true" } }) },
        { "registerForProvisionalAuthorization", {}, "registerForProvisionalAuthorization", Answer::Declined, 1,
            Value::object({ { "accepted", "false" } }) },
        { "postNotification", Value::array({ posted }), "postNotification " + posted.dump(), Answer::Success, 1, result },
        { "getTags", {}, "getTags", Answer::Success, 1, tags },
        { "setEmail", { "a@example.org", "hash1" }, "setEmail a@example.org hash1", Answer::Success, 1, Value() },
        { "setEmail", { "a@example.org", "hash1" }, "setEmail a@example.org hash1", Answer::Failure, 9, kFailure.userInfo },
        { "setUnauthenticatedEmail", { "a@example.org" }, "setEmail a@example.org (none)", Answer::Success, 1, Value() },
        { "logoutEmail", {}, "logoutEmail", Answer::Success, 1, Value() },
        { "logoutEmail", {}, "logoutEmail", Answer::Failure, 9, kFailure.userInfo },
        { "setSMSNumber", { "+15550100", "h2" }, "setSMSNumber +15550100 h2", Answer::Success, 1, result },
        { "setSMSNumber", { "+15550100", "h2" }, "setSMSNumber +15550100 h2", Answer::Failure, 9, kFailure.userInfo },
        { "setUnauthenticatedSMSNumber", { "+15550100" }, "setSMSNumber +15550100 (none)", Answer::Success, 1, result },
        { "logoutSMSNumber", {}, "logoutSMSNumber", Answer::Success, 1, result },
        { "setExternalUserId", { "user-7" }, "setExternalUserId user-7 (none)", Answer::Success, 1, result },
        { "setExternalUserId", { "user-7", "h3" }, "setExternalUserId user-7 h3", Answer::Success, 1, result },
        { "removeExternalUserId", {}, "removeExternalUserId", Answer::Success, 1, result },
        { "sendOutcome", { "bought" }, "sendOutcome bought", Answer::Success, 1, outcome },
        { "sendUniqueOutcome", { "bought" }, "sendUniqueOutcome bought", Answer::Success, 1, outcome },
        { "sendOutcomeWithValue", { "bought", 2.5 }, "sendOutcomeWithValue bought 2.5", Answer::Success, 1, outcome },
        { "enterLiveActivity", { "a1", "tok" }, "enterLiveActivity a1 tok", Answer::Success, 1, result },
        { "exitLiveActivity", { "a1" }, "exitLiveActivity a1", Answer::Failure, 9, kFailure.userInfo },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.call);
        // Emptied for each row, so the comparison below also catches an action that calls the
        // client twice.
        client->calls.clear();
        const std::string callbackId = call(c.action, c.arguments);
        EXPECT_EQ(client->calls, std::vector<std::string> { c.call });
        // An answer this early would have been made up by the plugin, since the fake is still
        // holding the call.
        EXPECT_TRUE(answers(callbackId).empty()) << "answered before the client did";
        auto held = client->take(c.call);
        Value message = c.message;
        // Held calls take a value even where the client's success has none to give. An empty
        // object is passed for those, and the page must still receive null and not that object.
        if (c.answer == Answer::Success)
            held.success(c.message.is_null() ? Value::object() : c.message);
        else if (c.answer == Answer::Failure)
            held.failure(kFailure);
        else
            held.response(c.answer == Answer::Accepted);
        const PageAnswer answer = onlyAnswer(callbackId);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.message, message);
        // Holds for one-shot actions as well as for handlers: the page's callback is to be kept
        // after the answer.
        EXPECT_TRUE(answer.keepCallback);
    }
    // Nothing is left over, so no action made a call beyond the ones settled here.
    EXPECT_TRUE(client->held.empty());
}

// These actions are answered by reading the client's current state, so nothing has to be settled
// on the fake between the call and the answer.
TEST_F(PushPluginTest, ImmediateAnswersReadTheClient)
{
    client->consentRequired = true;
    client->locationShared = true;
    client->triggers = Value::object({ { "level", 5 } });
    struct Case {
        const char* action;
        Value arguments;
        Value message;
    };
    // With consent still required, the provided consent reads false: it is the opposite of the
    // client's flag. A trigger that does not exist still gets an answer, with null as its value.
    const std::vector<Case> cases {
        { "getDeviceState", {}, client->state },
        { "userProvidedPrivacyConsent", {}, false },
        { "requiresUserPrivacyConsent", {}, Value::object({ { "value", true } }) },
        { "isLocationShared", {}, Value::object({ { "value", true } }) },
        { "getTriggerValueForKey", { "level" }, Value::object({ { "value", 5 } }) },
        { "getTriggerValueForKey", { "missing" }, Value::object({ { "value", nullptr } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const PageAnswer answer = onlyAnswer(call(c.action, c.arguments));
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_TRUE(answer.keepCallback);
    }
    client->consentRequired = false;
    // The flag changed after the earlier calls, and the answer follows it, so the value is read
    // anew at each call.
    EXPECT_EQ(onlyAnswer(call("userProvidedPrivacyConsent")).message, true);
}

// Checks two things for each row: the exact client calls, and that the page's callback stays
// unused. An empty list of calls means the action is accepted and does nothing to the client.
TEST_F(PushPluginTest, FireAndForgetActionsPassTheirArgumentsAndAnswerNothing)
{
    struct Case {
        const char* action;
        Value arguments;
        std::vector<std::string> calls;
    };
    // A braced list made up of pairs that begin with a string becomes an object in this JSON type,
    // so nested arguments are spelled out with Value::array. Note the two shapes: deleteTags takes
    // its keys as separate arguments, removeTriggersForKeys as one array. The consent actions
    // without an argument must not reach the client, as there is no value to pass.
    const std::vector<Case> cases {
        { "setLogLevel", { 6, 0 }, { "setLogLevel 6 0" } },
        { "setProvidesNotificationSettingsView", { false }, { "setProvidesNotificationSettingsView false" } },
        { "setProvidesNotificationSettingsView", { true }, { "setProvidesNotificationSettingsView true" } },
        { "setLaunchURLsInApp", { true }, { "setLaunchURLsInApp true" } },
        { "disablePush", { true }, { "disablePush true" } },
        { "sendTags", Value::array({ Value::object({ { "a", "1" } }) }), { "sendTags {\"a\":\"1\"}" } },
        { "deleteTags", { "a", "b" }, { "deleteTags a,b" } },
        { "setRequiresUserPrivacyConsent", { true }, { "setRequiresUserPrivacyConsent true" } },
        { "setRequiresUserPrivacyConsent", {}, {} },
        { "provideUserConsent", { false }, { "consentGranted false" } },
        { "provideUserConsent", {}, {} },
        { "addTriggers", Value::array({ Value::object({ { "t", 1 } }) }), { "addTriggers {\"t\":1}" } },
        { "removeTriggersForKeys", Value::array({ Value::array({ "t", "u" }) }), { "removeTriggersForKeys t,u" } },
        { "pauseInAppMessages", { true }, { "pauseInAppMessages true" } },
        { "promptLocation", {}, { "promptLocation" } },
        { "setLocationShared", { false }, { "setLocationShared false" } },
        { "clearOneSignalNotifications", {}, {} },
        { "unsubscribeWhenNotificationsAreDisabled", { true }, {} },
        { "removeNotification", { 3 }, {} },
        { "removeGroupedNotifications", { "g" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        client->calls.clear();
        const std::string callbackId = call(c.action, c.arguments);
        EXPECT_EQ(client->calls, c.calls);
        EXPECT_TRUE(answers(callbackId).empty());
    }
}

// Two failures of the same action, one with a reply from the service and one without, to show that
// the page can tell them apart.
TEST_F(PushPluginTest, PostNotificationFailureAnswersWhatTheServiceReturnedOrNoResponse)
{
    const std::string withResponse = call("postNotification", { Value::object() });
    const std::string withoutResponse = call("postNotification", { Value::object() });
    const Value returned = Value::object({ { "errors", Value::array({ "All included players are not subscribed" }) } });
    // Both held calls have the same text, so the test counts on the oldest being taken first: this
    // failure belongs to `withResponse`.
    client->take("postNotification").failure(OneSignalError { "HTTP 400", Value::object({ { "returned", returned } }) });
    client->take("postNotification").failure(OneSignalError { "offline", Value::object({ { "error", "offline" } }) });
    // The page gets the service's own body, taken out of the "returned" entry, and not the whole
    // user info.
    EXPECT_EQ(onlyAnswer(withResponse).message, returned);
    EXPECT_EQ(onlyAnswer(withResponse).status, 9);
    // Without "returned" the page gets a fixed text. The client's own wording, "offline" here, is
    // not passed on.
    EXPECT_EQ(onlyAnswer(withoutResponse).message, Value::object({ { "error", "HTTP no response error" } }));
}

TEST_F(PushPluginTest, ExternalIdFailuresAreLoggedAtVerboseLevelThenAnswered)
{
    const std::string set = call("setExternalUserId", { "u1", "h" });
    const std::string removed = call("removeExternalUserId");
    client->take("setExternalUserId").failure(kFailure);
    client->take("removeExternalUserId").failure(kFailure);
    // Lets the failures travel through the main loop first, because the log lines are written when
    // the plugin handles them there.
    pump();
    // The log carries the description, at level 6, and the page receives the user info. Both lines
    // are in the order in which the calls failed.
    EXPECT_EQ(client->logLines,
        (std::vector<std::pair<int, std::string>> {
            { 6, "Set external user id Failure with error: " + kFailure.description },
            { 6, "Remove external user id Failure with error: " + kFailure.description },
        }));
    EXPECT_EQ(onlyAnswer(set).message, kFailure.userInfo);
    EXPECT_EQ(onlyAnswer(removed).status, 9);
}

// Guards against keeping one callback per action: a second call would then take over the answer of
// the first.
TEST_F(PushPluginTest, OneShotCallsInFlightAnswerTheirOwnCallbacks)
{
    // Two calls of the same actions, answered in the opposite order.
    const std::string firstLanguage = call("setLanguage", { "de" });
    const std::string secondLanguage = call("setLanguage", { "fr" });
    const std::string firstTags = call("getTags");
    const std::string secondTags = call("getTags");
    // The later call is settled first and with the other outcome, so swapped callbacks would show
    // up as swapped statuses.
    client->take("setLanguage fr").failure(kFailure);
    client->take("setLanguage de").success(Value::object());
    // The two getTags calls look alike to the fake, so the oldest is taken first and the values
    // "1" and "2" tell the answers apart.
    client->take("getTags").success(Value::object({ { "n", "1" } }));
    client->take("getTags").success(Value::object({ { "n", "2" } }));
    EXPECT_EQ(onlyAnswer(firstLanguage).status, 1);
    EXPECT_EQ(onlyAnswer(secondLanguage).status, 9);
    EXPECT_EQ(onlyAnswer(firstTags).message, Value::object({ { "n", "1" } }));
    EXPECT_EQ(onlyAnswer(secondTags).message, Value::object({ { "n", "2" } }));
}

// A page that asked for the tags hears nothing when the client fails; there is no status 9 as with
// the other actions that can fail.
TEST_F(PushPluginTest, GetTagsFailureIsNotReported)
{
    const std::string callbackId = call("getTags");
    client->take("getTags").failure(kFailure);
    EXPECT_TRUE(answers(callbackId).empty());
}

// Asking again for the same kind of observer replaces the page's callback but does not add another
// observer to the client. Otherwise one change would reach the page several times.
TEST_F(PushPluginTest, StateObserversRegisterOncePerKindAndEventsGoToTheLatestCallback)
{
    const std::string firstPermission = call("addPermissionObserver");
    const std::string secondPermission = call("addPermissionObserver");
    const std::string subscription = call("addSubscriptionObserver");
    const std::string email = call("addEmailSubscriptionObserver");
    call("addEmailSubscriptionObserver");
    const std::string latestEmail = call("addEmailSubscriptionObserver");
    const std::string sms = call("addSMSSubscriptionObserver");
    // Permission was asked for twice and email three times, and the client still has one observer
    // of each kind.
    EXPECT_EQ(client->permissionObservers.size(), 1u);
    EXPECT_EQ(client->subscriptionObservers.size(), 1u);
    EXPECT_EQ(client->emailObservers.size(), 1u);
    EXPECT_EQ(client->smsObservers.size(), 1u);

    const OneSignalStateChanges permission { Value::object({ { "status", 0 } }), Value::object({ { "status", 2 } }) };
    // The fake holds observers weakly, as the Linux client does. lock() gives a live object here
    // because the plugin keeps its observer alive.
    client->permissionObservers[0].lock()->onOSPermissionChanged(permission);
    // The first callback was replaced by the second call and must stay silent.
    EXPECT_TRUE(answers(firstPermission).empty());
    EXPECT_EQ(onlyAnswer(secondPermission).message, permission.toDictionary());

    // The subscription change reaches the page as the client's dictionary, "isSubscribed" kept.
    const OneSignalStateChanges pushState { Value::object({ { "isSubscribed", false } }),
        Value::object({ { "isSubscribed", true }, { "pushToken", "https://push.example/e" } }) };
    client->subscriptionObservers[0].lock()->onOSSubscriptionChanged(pushState);
    EXPECT_EQ(onlyAnswer(subscription).message, pushState.toDictionary());
    EXPECT_TRUE(onlyAnswer(subscription).keepCallback);
}

// Email and SMS states reach the page with "isSubscribed" under a name of their own, whereas the
// push subscription keeps it. The other entries pass through unchanged.
TEST_F(PushPluginTest, EmailAndSmsChangesRenameIsSubscribedInBothStates)
{
    const std::string email = call("addEmailSubscriptionObserver");
    const std::string sms = call("addSMSSubscriptionObserver");
    const OneSignalStateChanges emailChange { Value::object({ { "emailAddress", nullptr }, { "isSubscribed", false } }),
        Value::object({ { "emailAddress", "a@example.org" }, { "emailUserId", "e1" }, { "isSubscribed", true } }) };
    client->emailObservers[0].lock()->onOSEmailSubscriptionChanged(emailChange);
    EXPECT_EQ(onlyAnswer(email).message, Value::parse(R"({
        "from": {"emailAddress": null, "isEmailSubscribed": false},
        "to": {"emailAddress": "a@example.org", "emailUserId": "e1", "isEmailSubscribed": true}})"));

    // A state without the key keeps its entries as they are.
    const OneSignalStateChanges smsChange { Value::object({ { "smsNumber", nullptr } }),
        Value::object({ { "smsNumber", "+15550100" }, { "isSubscribed", true } }) };
    client->smsObservers[0].lock()->onOSSMSSubscriptionChanged(smsChange);
    // The "from" state had no "isSubscribed", so it gets no "isSMSSubscribed" either; a missing
    // key is not filled in with false.
    EXPECT_EQ(onlyAnswer(sms).message, Value::parse(R"({
        "from": {"smsNumber": null},
        "to": {"smsNumber": "+15550100", "isSMSSubscribed": true}})"));
}

// An opened notification may arrive before the page is ready. The plugin keeps it until "init" and
// then delivers it once on the handler's callback.
TEST_F(PushPluginTest, InitInitialisesTheClientAndDeliversTheWaitingOpenedNotification)
{
    // The plugin reads this setting when "init" runs, so it has to be in place before that call.
    // The next test leaves it out and expects no setServiceURL.
    host->mutableSettings().setTessaraSetting("http://127.0.0.1:9/api/", "OneSignalServiceURL");
    const std::string opened = call("setNotificationOpenedHandler");
    ASSERT_TRUE(client->openedHandler);
    // Plays the client reporting a click while the page has registered its handler but has not
    // called "init" yet.
    client->openedHandler(std::make_shared<OneSignalOpenedResult>(OneSignalOpenedResult { R"({"notification":{"notificationId":"n1"}})" }));
    pump();
    // Before "init" the opened notification waits.
    EXPECT_TRUE(answers(opened).empty());
    EXPECT_TRUE(plugin()->hasWaitingOpenedNotification());

    // Drops the calls made before "init", so the comparison below covers that action alone.
    client->calls.clear();
    call("init", { "app-id-1" });
    // The order is part of the check: service address, wrapper type and application id are set
    // before the client is initialised, so that it starts with all three.
    EXPECT_EQ(client->calls, (std::vector<std::string> { "setServiceURL http://127.0.0.1:9/api/",
                                 "setWrapperSDKType tessara", "setAppId app-id-1", "initWithLaunchOptions null" }));
    EXPECT_EQ(onlyAnswer(opened).message, Value::parse(R"({"notification":{"notificationId":"n1"}})"));
    EXPECT_TRUE(onlyAnswer(opened).keepCallback);
    EXPECT_FALSE(plugin()->hasWaitingOpenedNotification());

    // After "init" an opened notification goes to the page at once; one whose JSON text does
    // not parse is not delivered and stays.
    client->openedHandler(std::make_shared<OneSignalOpenedResult>(OneSignalOpenedResult { R"({"n":2})" }));
    // Two answers in all on the same callback: the one that had waited and this one.
    EXPECT_EQ(answers(opened).size(), 2u);
    client->openedHandler(std::make_shared<OneSignalOpenedResult>(OneSignalOpenedResult { "{broken" }));
    EXPECT_EQ(answers(opened).size(), 2u);
    // The text that does not parse stays behind as the waiting notification, so the flag is true
    // again.
    EXPECT_TRUE(plugin()->hasWaitingOpenedNotification());
}

// A null from the page becomes an absent id, and not a text such as "null" or an empty one. The
// client is still initialised.
TEST_F(PushPluginTest, InitWithoutAnIdGivesTheClientNone)
{
    client->calls.clear();
    call("init", { nullptr });
    EXPECT_EQ(client->calls, (std::vector<std::string> { "setWrapperSDKType tessara", "setAppId (none)", "initWithLaunchOptions null" }));
}

// The plugin announces a foreground notification to the page and holds the client's completion
// under the notification's id until the page answers with completeNotification.
TEST_F(PushPluginTest, WillShowNotificationsAreCompletedByThePage)
{
    call("init", { "app" });
    const std::string willShow = call("setNotificationWillShowInForegroundHandler");
    ASSERT_TRUE(client->willShowHandler);
    // Keeps a list per id and not just the last value, so a completion that is called twice would
    // be noticed.
    std::map<std::string, std::vector<std::shared_ptr<const OneSignalNotification>>> completed;
    auto announce = [&](const std::string& id) {
        auto notification = std::make_shared<OneSignalNotification>(
            OneSignalNotification { id, R"({"notificationId":")" + id + R"(","title":"T"})" });
        // The id is captured by value because the plugin keeps this completion long after
        // announce() has returned.
        client->willShowHandler(notification, [&completed, id](std::shared_ptr<const OneSignalNotification> shown) {
            completed[id].push_back(shown);
        });
        return notification;
    };
    auto shown = announce("n1");
    announce("n2");
    pump();
    ASSERT_EQ(answers(willShow).size(), 2u);
    EXPECT_EQ(answers(willShow)[0].message, Value::parse(R"({"notificationId":"n1","title":"T"})"));
    EXPECT_EQ(plugin()->pendingCompletionCount(), 2u);

    // True hands the original notification back to the client, and false hands back null. Those
    // are the answers with which the Linux client shows or drops a notification.
    call("completeNotification", { "n1", true });
    call("completeNotification", { "n2", false });
    ASSERT_EQ(completed["n1"].size(), 1u);
    // Compares pointers: the client must get back the same object it announced, not a copy built
    // from the JSON.
    EXPECT_EQ(completed["n1"][0], shown);
    ASSERT_EQ(completed["n2"].size(), 1u);
    EXPECT_EQ(completed["n2"][0], nullptr);
    EXPECT_EQ(plugin()->pendingCompletionCount(), 0u);

    // An id that is unknown (or already completed) is only logged through the client.
    call("completeNotification", { "n2", true });
    // The completion was used up by the first answer, so a second one for "n2" must not call it
    // again.
    EXPECT_EQ(completed["n2"].size(), 1u);
    EXPECT_EQ(client->logLines, (std::vector<std::pair<int, std::string>> {
                                    { 2, "OneSignal (objc): could not find notification completion block with id: n2" } }));
}

// A second "init" forgets the page's earlier state, as after a reload. Completions still held are
// answered with their notification, so it is shown and not lost.
TEST_F(PushPluginTest, InitAgainShowsNotificationsStillWaitingWithALogLine)
{
    call("init", { "app" });
    call("setNotificationWillShowInForegroundHandler");
    std::vector<std::shared_ptr<const OneSignalNotification>> completions;
    auto notification = std::make_shared<OneSignalNotification>(OneSignalNotification { "n9", R"({"notificationId":"n9"})" });
    client->willShowHandler(notification, [&](std::shared_ptr<const OneSignalNotification> shown) { completions.push_back(shown); });
    pump();
    call("init", { "app" });
    ASSERT_EQ(completions.size(), 1u);
    // The notification itself and not null, which means it is to be shown.
    EXPECT_EQ(completions[0], notification);
    EXPECT_TRUE(log.contains(
        "OneSignalPush: init was called again: showing notification 'n9' that was still waiting for completeNotification"));
    EXPECT_EQ(plugin()->pendingCompletionCount(), 0u);
    // The page's late answer finds nothing.
    call("completeNotification", { "n9", false });
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(PushPluginTest, DisposingThePluginShowsWhatIsStillWaiting)
{
    call("init", { "app" });
    call("setNotificationWillShowInForegroundHandler");
    std::vector<std::shared_ptr<const OneSignalNotification>> completions;
    auto notification = std::make_shared<OneSignalNotification>(OneSignalNotification { "d1", R"({"notificationId":"d1"})" });
    client->willShowHandler(notification, [&](std::shared_ptr<const OneSignalNotification> shown) { completions.push_back(shown); });
    pump();
    // Nothing runs the main loop after this, so dispose() has to answer the held completions
    // before it returns.
    plugin()->dispose();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], notification);
    EXPECT_TRUE(log.contains(
        "OneSignalPush: the page is going away: showing notification 'd1' that was still waiting for completeNotification"));
}

// The client may call back from a thread of its own. The plugin must pass such calls on to the
// main thread, since its list of pending completions is used there.
TEST_F(PushPluginTest, ClientCallbacksFromOtherThreadsReachThePluginOnTheMainThread)
{
    call("init", { "app" });
    const std::string willShow = call("setNotificationWillShowInForegroundHandler");
    const std::string language = call("setLanguage", { "de" });
    // Taken before the worker starts, so that thread does not touch the fake's list of held calls.
    auto held = client->take("setLanguage");
    std::thread worker([&] {
        client->willShowHandler(std::make_shared<OneSignalNotification>(OneSignalNotification { "t1", R"({"notificationId":"t1"})" }),
            [](std::shared_ptr<const OneSignalNotification>) { });
        held.success(Value::object());
    });
    // Joined before anything is checked: by then both callbacks have returned, and what they left
    // behind can be seen from this thread.
    worker.join();
    // Nothing of the plugin was touched on the client's thread.
    EXPECT_EQ(plugin()->pendingCompletionCount(), 0u);
    // Collecting the answer lets the passed-on work run, which is why the count is zero on the
    // line before and one on the line after.
    EXPECT_EQ(onlyAnswer(willShow).message, Value::parse(R"({"notificationId":"t1"})"));
    EXPECT_EQ(plugin()->pendingCompletionCount(), 1u);
    EXPECT_EQ(onlyAnswer(language).status, 1);
}

// Click and lifecycle events arrive by different routes: clicks through one function given to the
// client, lifecycle events through a handler object that passes each event to the callback set for
// it.
TEST_F(PushPluginTest, InAppMessageClicksAndLifecycleEvents)
{
    const std::string clicks = call("setInAppMessageClickHandler");
    ASSERT_TRUE(client->clickHandler);
    OneSignalInAppAction action;
    action.clickName = "buy";
    action.firstClick = true;
    // Outcomes and tags have no fields of their own in this test; the plugin takes them from the
    // client's JSON form.
    action.jsonRepresentation = Value::object({ { "outcomes", Value::array({ "o" }) }, { "tags", Value::object({ { "t", "1" } }) } });
    client->clickHandler(action);
    // An action with nothing set still gives the page all six keys, with null for the missing
    // values and false for the flags.
    client->clickHandler(OneSignalInAppAction {});
    ASSERT_EQ(answers(clicks).size(), 2u);
    EXPECT_EQ(answers(clicks)[0].message, Value::parse(R"({"clickName":"buy","clickUrl":null,"firstClick":true,
        "closesMessage":false,"outcomes":["o"],"tags":{"t":"1"}})"));
    EXPECT_EQ(answers(clicks)[1].message, Value::parse(R"({"clickName":null,"clickUrl":null,"firstClick":false,
        "closesMessage":false,"outcomes":null,"tags":null})"));

    call("setInAppMessageLifecycleHandler");
    // The client has only a weak reference, so the check that follows confirms that the plugin
    // itself owns the handler.
    auto handler = client->lifecycleHandler.lock();
    ASSERT_TRUE(handler);
    const std::string willDisplay = call("setOnWillDisplayInAppMessageHandler");
    const std::string didDismiss = call("setOnDidDismissInAppMessageHandler");
    const Value message = Value::object({ { "messageId", "m1" } });
    handler->onWillDisplayInAppMessage(message);
    handler->onDidDisplayInAppMessage(message); // no slot: nothing
    handler->onDidDismissInAppMessage(message);
    // Each event must land on its own callback, and once; the event without a callback in between
    // must not spill over to either.
    EXPECT_EQ(onlyAnswer(willDisplay).message, message);
    EXPECT_EQ(onlyAnswer(didDismiss).message, message);
}

TEST_F(PushPluginTest, WithoutAClientActionsAreLoggedAndNotAnswered)
{
    // Takes the client away before the first action is called, as on a system that offers none.
    host->mutablePresenters().remove<OneSignalClient>();
    const std::string callbackId = call("getDeviceState");
    call("init", { "app" });
    EXPECT_TRUE(answers(callbackId).empty());
    // Two kinds of line are expected: a general one about the missing client, and one naming the
    // action that was not run. For the page, silence is the result, not an error status.
    EXPECT_TRUE(log.contains("OneSignalPush: no push client on this system; push actions are not answered"));
    EXPECT_TRUE(log.contains("OneSignalPush: 'getDeviceState' not run: no push client on this system"));
}

TEST(PushSupportTest, RenameStateChangesKeyMovesTheKeyInBothDictionaries)
{
    // "a" stays where it was, and a null value is moved to the new key just like any other, so a
    // key that is present counts even when it holds null.
    EXPECT_EQ(renameStateChangesKey(Value::object({ { "a", 1 }, { "old", 2 } }), Value::object({ { "old", nullptr } }), "old", "new"),
        Value::parse(R"({"from":{"a":1,"new":2},"to":{"new":null}})"));
    // A null state comes out as an empty object, so the page finds a dictionary under both "from"
    // and "to".
    EXPECT_EQ(renameStateChangesKey(Value(), Value::object({ { "x", 1 } }), "old", "new"),
        Value::parse(R"({"from":{},"to":{"x":1}})"));
}

} // namespace
