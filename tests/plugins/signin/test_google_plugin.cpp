// GooglePlus against a recording fake of the sign-in library: how it configures the
// library, what the page receives, and which redirects it hands over.

#include "support/PluginHarness.h"
#include "support/SigninTestSupport.h"
#include "base/LogCapture.h"
#include "plugins/signin/GooglePlus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::signin_testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The same four dot-separated parts as kClientId in the opposite order: com, googleusercontent,
// apps, 1234-abcd. The tests use this form both as the URL type in the bundle and as the scheme of
// the redirects they post, so the two constants have to be changed together.
const std::string kReversed = "com.googleusercontent.apps.1234-abcd";
const std::string kClientId = "1234-abcd.apps.googleusercontent.com";

// Gives a missing value its own text, so that a recorded call tells "nothing was passed" from "an
// empty string was passed", which would leave nothing after the space.
std::string text(const std::optional<std::string>& value) { return value ? *value : "(none)"; }

// Counts instead of drawing. The plugin gets it through presentSignInScreen and
// dismissSignInScreen, and the counters show that each request reached the screen once.
class FakeScreen final : public GoogleSignInScreen {
public:
    void present() override { ++presented; }
    void dismiss() override { ++dismissed; }
    int presented = 0;
    int dismissed = 0;
};

// Writes down every call in order.
class FakeGoogleLibrary final : public GoogleSignInClient {
public:
    // Each setter becomes one line of the form name, blank, value. The tests compare these lines
    // literally and in order, so a change of wording here has to be made in the expected lists as
    // well.
    void setDiscoveryURL(const std::string& url) override { calls.push_back("discovery " + url); }
    void setClientID(const std::string& clientID) override { calls.push_back("clientID " + clientID); }
    void setLoginHint(const std::optional<std::string>& hint) override { calls.push_back("loginHint " + text(hint)); }
    void setServerClientID(const std::optional<std::string>& id) override { calls.push_back("serverClientID " + text(id)); }
    void setHostedDomain(const std::optional<std::string>& domain) override { calls.push_back("hostedDomain " + text(domain)); }
    // Records whether the host could still be reached at the moment of the call, not which host it
    // was. An empty or expired pointer reads "presenting none".
    void setPresentingViewController(std::weak_ptr<TSRHost> host) override
    {
        calls.push_back(host.lock() ? "presenting host" : "presenting none");
    }
    // Held weakly, so this object does not keep the plugin alive. The line carries no identity;
    // the tests check who the delegate is through currentDelegate().
    void setDelegate(std::weak_ptr<GoogleSignInDelegate> newDelegate) override
    {
        delegate = newDelegate;
        calls.push_back("delegate");
    }
    // The brackets make an empty scope visible: "a", "" and "b" give "scopes [a] [] [b]". A
    // missing list reads "scopes (none)", while a list that is present but empty would read just
    // "scopes".
    void setScopes(const std::optional<std::vector<std::string>>& scopes) override
    {
        std::string line = "scopes";
        if (!scopes)
            line += " (none)";
        else
            for (const auto& scope : *scopes)
                line += " [" + scope + "]";
        calls.push_back(line);
    }
    void signIn() override { calls.push_back("signIn"); }
    void restorePreviousSignIn() override { calls.push_back("restorePreviousSignIn"); }
    // Accepts whatever it is given, so a URL missing from handedURLs was held back by the plugin
    // itself. The URLs stay out of calls, which leaves the expected call lists unaffected by
    // redirects.
    bool handleURL(const Url& url) override
    {
        handedURLs.push_back(url.absoluteString());
        return true;
    }
    void signOut() override { calls.push_back("signOut"); }
    void disconnect() override { calls.push_back("disconnect"); }

    // Null until setDelegate has been called, and again once the delegate is destroyed. The tests
    // dereference the result directly, so a login or trySilentLogin has to come first.
    std::shared_ptr<GoogleSignInDelegate> currentDelegate() const { return delegate.lock(); }

    std::vector<std::string> calls;
    std::vector<std::string> handedURLs;
    std::weak_ptr<GoogleSignInDelegate> delegate;
};

// Runs the plugin in a harness with the recording library behind it. Members are built in the
// order they are declared: the bundle before the harness, which needs its path, and the library
// before the constructor body runs. A test calls an action, then plays the library's part by
// calling the delegate, and reads the page's answer from the harness.
struct GooglePlusTest : ::testing::Test {
    explicit GooglePlusTest(std::optional<std::string> reversed = kReversed)
        : bundle(reversed)
        , harness(bundle.path())
    {
        // Registered before the plugin is added, because a plugin added without a provider logs at
        // once that there is no sign-in library. The lambda hands out the fixture's own object, so
        // the tests can read what the plugin did to it.
        harness.host().mutablePresenters().provide<GoogleSignInClient>([this](const TSRPresenterContext&) { return library; });
        plugin = harness.add<GooglePlus>("GooglePlus");
    }

    // Calls an action, waits for the answer and returns the first one; further answers are not
    // looked at. If none came, the result has status -1 and "no result", so the caller's
    // expectation fails with a readable value instead of front() being taken from an empty list.
    PageResult callOnce(const std::string& action, Value arguments = Value::array())
    {
        auto results = harness.waitFor(harness.call("GooglePlus", action, std::move(arguments)));
        return results.empty() ? PageResult { "", -1, Value("no result") } : results.front();
    }

    // Each field has a different value, so two fields swapped on the way to the page show up in
    // the comparison. The picture address carries the size s96 on purpose: the page is expected to
    // get s120.
    GoogleSignInUser fullUser() const
    {
        GoogleSignInUser user;
        user.userID = "109876543210";
        user.email = "ada@example.com";
        user.name = "Ada Lovelace";
        user.givenName = "Ada";
        user.familyName = "Lovelace";
        user.pictureURL = "https://lh3.googleusercontent.com/a/ada=s96-c";
        user.idToken = "id.token.value";
        user.accessToken = "access-token";
        user.refreshToken = "refresh-token";
        user.serverAuthCode = "server-code";
        return user;
    }

    TestBundle bundle;
    PluginHarness harness;
    std::shared_ptr<FakeGoogleLibrary> library = std::make_shared<FakeGoogleLibrary>();
    std::shared_ptr<GooglePlus> plugin;
};

// Passes nullopt explicitly, since the base fixture would otherwise put kReversed into the bundle.
// Everything else is set up the same way, library included, so an untouched library is the
// plugin's doing.
struct GooglePlusWithoutClientId : GooglePlusTest {
    GooglePlusWithoutClientId()
        : GooglePlusTest(std::nullopt)
    {
    }
};

} // namespace

TEST_F(GooglePlusTest, ConfiguresTheLibraryRoleByRoleBeforeEachSignIn)
{
    const std::string discovery = std::string("discovery ") + GooglePlus::kDefaultDiscoveryURL;
    struct Case {
        const char* name;
        // Decides the last recorded line: login ends in signIn, trySilentLogin in
        // restorePreviousSignIn. The configuration before it follows the same steps for both.
        const char* action;
        Value arguments;
        std::vector<std::string> expected;
    };
    // The web client id reaches the library only together with a true offline option, and the
    // number 1 counts as true. Missing options are still passed on as "(none)" rather than
    // skipped, and an argument that is absent or not a dictionary behaves like one without
    // options.
    const std::vector<Case> cases {
        { "every option, offline", "login",
            Value::array({ { { "scopes", "https://www.googleapis.com/auth/drive.file profile" }, { "webClientId", "server.apps" },
                { "offline", true }, { "loginHint", "ada@example.com" }, { "hostedDomain", "example.com" } } }),
            { discovery, "clientID " + kClientId, "loginHint ada@example.com", "serverClientID server.apps", "hostedDomain example.com",
                "presenting host", "delegate", "scopes [https://www.googleapis.com/auth/drive.file] [profile]", "signIn" } },
        { "web client id without offline", "login", Value::array({ { { "webClientId", "server.apps" } } }),
            { discovery, "clientID " + kClientId, "loginHint (none)", "serverClientID (none)", "hostedDomain (none)", "presenting host",
                "delegate", "scopes (none)", "signIn" } },
        { "offline false", "trySilentLogin", Value::array({ { { "webClientId", "server.apps" }, { "offline", false } } }),
            { discovery, "clientID " + kClientId, "loginHint (none)", "serverClientID (none)", "hostedDomain (none)", "presenting host",
                "delegate", "scopes (none)", "restorePreviousSignIn" } },
        { "offline as the number 1", "login", Value::array({ { { "webClientId", "server.apps" }, { "offline", 1 } } }),
            { discovery, "clientID " + kClientId, "loginHint (none)", "serverClientID server.apps", "hostedDomain (none)",
                "presenting host", "delegate", "scopes (none)", "signIn" } },
        { "two blanks in a row keep an empty scope", "login", Value::array({ { { "scopes", "a  b" } } }),
            { discovery, "clientID " + kClientId, "loginHint (none)", "serverClientID (none)", "hostedDomain (none)", "presenting host",
                "delegate", "scopes [a] [] [b]", "signIn" } },
        { "no argument at all", "trySilentLogin", Value::array(),
            { discovery, "clientID " + kClientId, "loginHint (none)", "serverClientID (none)", "hostedDomain (none)", "presenting host",
                "delegate", "scopes (none)", "restorePreviousSignIn" } },
        { "an argument that is not a dictionary", "login", Value::array({ "scopes" }),
            { discovery, "clientID " + kClientId, "loginHint (none)", "serverClientID (none)", "hostedDomain (none)", "presenting host",
                "delegate", "scopes (none)", "signIn" } },
    };
    for (const auto& testCase : cases) {
        library->calls.clear();
        // The calls are read right after this line without waiting, so the plugin has to configure
        // the library and start the sign-in before the action returns.
        harness.call("GooglePlus", testCase.action, testCase.arguments);
        EXPECT_THAT(library->calls, ElementsAreArray(testCase.expected)) << testCase.name;
        // The cast turns the plugin into the interface type first, because that base may sit at a
        // different address than the GooglePlus object itself.
        EXPECT_EQ(library->currentDelegate().get(), static_cast<GoogleSignInDelegate*>(plugin.get())) << testCase.name;
    }

    // The provider's discovery document is a preference.
    harness.setPreference(GooglePlus::kDiscoveryPreference, "http://127.0.0.1:9/.well-known/openid-configuration");
    library->calls.clear();
    harness.call("GooglePlus", "login", Value::array());
    // Stops the test here if nothing was recorded, since front() on an empty vector is undefined.
    ASSERT_FALSE(library->calls.empty());
    EXPECT_EQ(library->calls.front(), "discovery http://127.0.0.1:9/.well-known/openid-configuration");
}

TEST_F(GooglePlusWithoutClientId, AnswersAtOnceWithoutTouchingTheLibrary)
{
    for (const char* action : { "login", "trySilentLogin" }) {
        const auto result = callOnce(action, Value::array({ Value::object() }));
        // Status 9 marks an error throughout these tests and status 1 a success. The silent
        // attempt gets the same error as the visible one.
        EXPECT_EQ(result.status, 9) << action;
        EXPECT_EQ(result.message, "Could not find REVERSED_CLIENT_ID url scheme in app .plist") << action;
    }
    // Checked before the logout below, which does leave a call in the list.
    EXPECT_TRUE(library->calls.empty());
    // Sign-out still reports success, and tells the library whom to forget only when it knows.
    EXPECT_EQ(callOnce("logout").message, "logged out");
    // With a client id the list would begin with the discovery address and the client id, as the
    // logout in the availability test shows. Here signOut comes alone.
    EXPECT_THAT(library->calls, ElementsAre("signOut"));
}

TEST(GooglePlusClientId, FoundInTheFirstMatchingURLTypeAndReversed)
{
    // Builds one entry of CFBundleURLTypes. A null argument leaves its key out altogether, so the
    // "no name" case tests an absent key and not a key holding null.
    const auto type = [](Value name, Value schemes) {
        Value entry = Value::object();
        if (!name.is_null())
            entry["CFBundleURLName"] = name;
        if (!schemes.is_null())
            entry["CFBundleURLSchemes"] = schemes;
        return entry;
    };
    struct Case {
        const char* name;
        Value types;
        std::optional<std::string> expected;
    };
    // The name has to match exactly, case included, and the first scheme of the matching entry
    // wins: "com.a.b", not "c.d". A matching entry with an empty scheme list does not end the
    // search, so the next entry of that name supplies "com.x".
    const std::vector<Case> cases {
        { "second type", Value::array({ type("other", Value::array({ "x" })), type("REVERSED_CLIENT_ID", Value::array({ "com.a.b", "c.d" })) }), "com.a.b" },
        { "first named one has no schemes", Value::array({ type("REVERSED_CLIENT_ID", Value::array()), type("REVERSED_CLIENT_ID", Value::array({ "com.x" })) }), "com.x" },
        { "named differently", Value::array({ type("reversed_client_id", Value::array({ "com.x" })) }), std::nullopt },
        { "no name", Value::array({ type(Value(), Value::array({ "com.x" })) }), std::nullopt },
        { "not a list", Value("REVERSED_CLIENT_ID"), std::nullopt },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(GooglePlus::getreversedClientId(Value { { "CFBundleURLTypes", testCase.types } }), testCase.expected) << testCase.name;
    // Here the whole CFBundleURLTypes key is absent, which gives no id just as a value of the
    // wrong type does.
    EXPECT_EQ(GooglePlus::getreversedClientId(Value::object()), std::nullopt);

    // The text is split at the dots and the parts are joined in reverse order. Without a dot there
    // is a single part and nothing changes; "a..b" has an empty middle part, which is kept and
    // gives "b..a".
    EXPECT_EQ(GooglePlus::reverseUrlScheme("com.googleusercontent.apps.1234-abcd"), "1234-abcd.apps.googleusercontent.com");
    EXPECT_EQ(GooglePlus::reverseUrlScheme("single"), "single");
    EXPECT_EQ(GooglePlus::reverseUrlScheme("a..b"), "b..a");
}

TEST_F(GooglePlusTest, OutcomesBecomeTheTenKeyResultOrTheErrorText)
{
    // The action has to come first: it is what registers the plugin as the library's delegate. The
    // returned handle is then used to collect the answer to this particular call.
    auto callback = harness.call("GooglePlus", "login", Value::array({ Value::object() }));
    library->currentDelegate()->didSignInForUser(fullUser(), std::nullopt);
    auto results = harness.waitFor(callback);
    // An assertion, not an expectation, because the lines below index results[0].
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 1);
    // One answer ends the exchange; the page's callback is not held open for more.
    EXPECT_FALSE(results[0].keepCallback);
    // Compared as a whole, so an additional key fails as well as a missing one. The names differ
    // from the library's: userID becomes userId, name becomes displayName, and pictureURL becomes
    // imageUrl with s96 replaced by s120.
    EXPECT_EQ(results[0].message, Value({
                                      { "email", "ada@example.com" },
                                      { "idToken", "id.token.value" },
                                      { "serverAuthCode", "server-code" },
                                      { "accessToken", "access-token" },
                                      { "refreshToken", "refresh-token" },
                                      { "userId", "109876543210" },
                                      { "displayName", "Ada Lovelace" },
                                      { "givenName", "Ada" },
                                      { "familyName", "Lovelace" },
                                      { "imageUrl", "https://lh3.googleusercontent.com/a/ada=s120-c" },
                                  }));

    // A profile without picture or names, no server code, no refresh token.
    GoogleSignInUser sparse;
    sparse.userID = "7";
    sparse.email = "x@example.com";
    sparse.idToken = "id";
    sparse.accessToken = "at";
    callback = harness.call("GooglePlus", "trySilentLogin", Value::array());
    library->currentDelegate()->didSignInForUser(sparse, std::nullopt);
    results = harness.waitFor(callback);
    ASSERT_EQ(results.size(), 1u);
    // A reference into results, which is assigned again further down; it must not be used after
    // that.
    const Value& message = results[0].message;
    // Absent values take two forms: a missing server code becomes an empty string, while the five
    // fields below become null.
    EXPECT_EQ(message["serverAuthCode"], "");
    for (const char* key : { "displayName", "givenName", "familyName", "imageUrl", "refreshToken" })
        EXPECT_TRUE(message[key].is_null()) << key;
    // Still ten, so absent values are sent as keys holding null and are not dropped from the
    // result.
    EXPECT_EQ(message.size(), 10u);

    // An error reaches the page as its description only.
    callback = harness.call("GooglePlus", "trySilentLogin", Value::array());
    // The library's code -4 does not reach the page: the status is the general 9 and the message
    // is the bare text.
    library->currentDelegate()->didSignInForUser(std::nullopt, GoogleSignInError { -4, "The user has not signed in before." });
    results = harness.waitFor(callback);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 9);
    EXPECT_EQ(results[0].message, "The user has not signed in before.");
}

// Two sign-ins are started before the library reports any outcome. The plugin answers the call
// that came last, and the earlier callback gets no result, not even an error.
TEST_F(GooglePlusTest, TheLatestSignInTakesOverTheAnswer)
{
    const auto first = harness.call("GooglePlus", "login", Value::array());
    const auto second = harness.call("GooglePlus", "trySilentLogin", Value::array());
    library->currentDelegate()->didSignInForUser(fullUser(), std::nullopt);
    EXPECT_EQ(harness.waitFor(second).size(), 1u);
    // Looked at after waiting for the second answer, so an answer to the first call that was sent
    // along with it would be seen here.
    EXPECT_TRUE(harness.resultsFor(first).empty());
}

TEST_F(GooglePlusTest, HandsOnlyItsOwnRedirectsAndOnlyWhileSigningIn)
{
    const auto redirect = *Url::parse(kReversed + ":/oauth2redirect?code=c&state=s");
    harness.call("GooglePlus", "login", Value::array());

    // Before the library shows its screen: not signing in yet.
    postIncomingURL(redirect);
    // The login has been called by now, yet the redirect is held back: the signing-in state starts
    // with presentSignInScreen, not with the action.
    EXPECT_TRUE(library->handedURLs.empty());

    auto screen = std::make_shared<FakeScreen>();
    // The library asks its delegate to show the screen. The plugin does two things in response: it
    // marks the sign-in as running and presents the screen.
    library->currentDelegate()->presentSignInScreen(screen);
    EXPECT_TRUE(plugin->isSigningIn());
    EXPECT_EQ(screen->presented, 1);

    // Another application's scheme, and a scheme that only starts like ours.
    postIncomingURL(*Url::parse("otherscheme:/oauth2redirect?code=c"));
    // The extra "x" makes a scheme that has kReversed as its beginning, so a prefix comparison
    // would accept it. The whole scheme has to match.
    postIncomingURL(*Url::parse(kReversed + "x:/oauth2redirect?code=c"));
    EXPECT_TRUE(library->handedURLs.empty());
    // A refused URL leaves the sign-in open, otherwise any unrelated link would make the plugin
    // miss the real redirect that follows.
    EXPECT_TRUE(plugin->isSigningIn());

    // The sign-in's redirect is handed over once; the window then closes.
    postIncomingURL(redirect);
    EXPECT_THAT(library->handedURLs, ElementsAre(redirect.absoluteString()));
    // Handing the redirect over ends the signing-in state at once, before the library dismisses
    // its screen. That is why the same URL posted again goes nowhere and the count stays at 1.
    EXPECT_FALSE(plugin->isSigningIn());
    postIncomingURL(redirect);
    EXPECT_EQ(library->handedURLs.size(), 1u);

    // Dismissal is still passed on to the screen although isSigningIn() is already false; tying it
    // to that flag would leave the screen open.
    library->currentDelegate()->dismissSignInScreen(screen);
    EXPECT_EQ(screen->dismissed, 1);
}

TEST_F(GooglePlusTest, AvailabilitySignOutDisconnectAndTheUnusedAction)
{
    LogCapture log;
    auto result = callOnce("isAvailable");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, true);

    result = callOnce("logout");
    EXPECT_EQ(result.message, "logged out");
    // Signing out needs the discovery address and the client id, but none of the rest: no
    // delegate, presenting host or scopes are set.
    EXPECT_THAT(library->calls, ElementsAre(std::string("discovery ") + GooglePlus::kDefaultDiscoveryURL, "clientID " + kClientId, "signOut"));

    library->calls.clear();
    result = callOnce("disconnect");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "disconnected");
    ASSERT_FALSE(library->calls.empty());
    // Only the last call is fixed here; whatever configuration comes before it is left open.
    EXPECT_EQ(library->calls.back(), "disconnect");

    const auto unused = harness.call("GooglePlus", "share_unused", Value::array({ "anything" }));
    // The condition cannot come true, so the loop runs for the full 100 ms and gives a late answer
    // time to arrive. The action is expected to stay silent, without even an error.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(harness.resultsFor(unused).empty());
}

TEST(GooglePlusStart, LogsItsStartLine)
{
    TestBundle bundle(kReversed);
    // Has to exist before the plugin is added, because the line is written while the plugin
    // starts.
    LogCapture log;
    PluginHarness harness(bundle.path());
    harness.add<GooglePlus>("GooglePlus");
    EXPECT_TRUE(log.contains("GooglePlus pluginInitizalize"));
}

// Nothing is provided for GoogleSignInClient here, although the bundle does have a client id. The
// login error below therefore comes from the missing library and not from the missing URL scheme.
TEST(GooglePlusWithoutLibrary, AnswersAnErrorForSignInsAndSuccessForSignOuts)
{
    TestBundle bundle(kReversed);
    LogCapture log;
    PluginHarness harness(bundle.path());
    harness.add<GooglePlus>("GooglePlus");
    // Logged when the plugin is added, before the page has called anything.
    EXPECT_TRUE(log.contains("GooglePlus: no Google sign-in library on this system; sign-ins will answer an error"));
    auto results = harness.waitFor(harness.call("GooglePlus", "login", Value::array()));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 9);
    EXPECT_EQ(results[0].message, "Google sign-in is not available on this system.");
    results = harness.waitFor(harness.call("GooglePlus", "disconnect", Value::array()));
    ASSERT_EQ(results.size(), 1u);
    // With no library there is nothing to disconnect from, and the page is still told that it
    // worked, so its own sign-out can go on.
    EXPECT_EQ(results[0].message, "disconnected");
}
