// SignInWithApple against a fake of the platform's Apple ID authorization: the request it
// builds, and the page's dictionaries for credentials and errors.

#include "support/PluginHarness.h"
#include "support/SigninTestSupport.h"
#include "base/LogCapture.h"
#include "plugins/signin/SignInWithApple.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::signin_testing;

namespace {

// Keeps the completion instead of answering, so the test decides when and with what the
// authorization ends. There is room for one: a second request replaces the completion of the
// first.
class FakeAuthorization final : public AppleIDAuthorization {
public:
    void performRequest(const AppleIDRequest& request, const AppleSignInSettings& settings, Completion completion) override
    {
        requests.push_back(request);
        lastSettings = settings;
        pending = std::move(completion);
    }
    void answer(const Outcome& outcome)
    {
        // Moved out before use, so each answer needs a request before it. The completion runs on a
        // later turn of the loop, not inside answer().
        auto completion = std::move(pending);
        testDispatcher().dispatchMain([completion, outcome] { completion(outcome); });
    }

    std::vector<AppleIDRequest> requests;
    AppleSignInSettings lastSettings;
    Completion pending;
};

// Gives each test a fresh host with the plugin and a fake authorization that the test can steer
// and inspect.
struct SignInWithAppleTest : ::testing::Test {
    SignInWithAppleTest()
        : bundle(std::nullopt)
        , harness(bundle.path())
    {
        // Provided before the plugin is added, because add() hands the host's presenters to the
        // plugin's constructor. The shared pointer means plugin and test use the same fake.
        harness.host().mutablePresenters().provide<AppleIDAuthorization>([this](const TSRPresenterContext&) { return authorization; });
        plugin = harness.add<SignInWithApple>("SignInWithApple");
    }

    // Runs one whole sign-in. The outcome is given right after call(), without turning the loop,
    // so the plugin must already have reached performRequest() by then.
    PageResult signIn(const AppleIDAuthorization::Outcome& outcome)
    {
        const auto callback = harness.call("SignInWithApple", "signin", Value::array({ Value::object() }));
        authorization->answer(outcome);
        auto results = harness.waitFor(callback);
        // With no answer, a status of -1 makes the caller's comparison fail with a readable
        // message, where front() on an empty list would be undefined behaviour.
        return results.empty() ? PageResult { "", -1, Value("no result") } : results.front();
    }

    // The order matters: the harness is built from the bundle's path, and is destroyed before the
    // directory is removed.
    TestBundle bundle;
    PluginHarness harness;
    std::shared_ptr<FakeAuthorization> authorization = std::make_shared<FakeAuthorization>();
    std::shared_ptr<SignInWithApple> plugin;
};

std::vector<AppleIDScope> scopesOf(const Value& options) { return SignInWithApple::requestedScopes(options); }

} // namespace

// Scope 0 is the full name and 1 the e-mail address. The order of the list is kept and duplicates
// are not merged.
TEST(SignInWithAppleScopes, ReadByIntegerValueInOrderOthersSkipped)
{
    using S = AppleIDScope;
    struct Case {
        const char* name;
        Value options;
        std::vector<AppleIDScope> expected;
    };
    // In the fractions case 1.9 is cut to 1 and true counts as 1, giving Email twice; false counts
    // as 0 and gives FullName; -1 names no scope and is dropped. Malformed options give an empty
    // list, not an error.
    const std::vector<Case> cases {
        { "[1, 0, 7]", { { "requestedScopes", { 1, 0, 7 } } }, { S::Email, S::FullName } },
        { "[0]", { { "requestedScopes", { 0 } } }, { S::FullName } },
        { "fractions cut, booleans as 0 and 1", { { "requestedScopes", { 1.9, true, false, -1 } } }, { S::Email, S::Email, S::FullName } },
        { "texts and objects skipped", { { "requestedScopes", Value::array({ "0", Value::object(), Value() }) } }, {} },
        { "no key", Value::object(), {} },
        { "not a list", { { "requestedScopes", 1 } }, {} },
        { "not a dictionary", Value::array({ 0, 1 }), {} },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(scopesOf(testCase.options), testCase.expected) << testCase.name;
}

TEST_F(SignInWithAppleTest, SigninLogsBuildsTheRequestAndPassesTheSettings)
{
    LogCapture log;
    // The plugin already exists at this point, so the values arrive only if it reads its settings
    // after construction.
    harness.setPreference(SignInWithApple::kServicesIdPreference, "org.example.web");
    harness.setPreference(SignInWithApple::kRedirectURIPreference, "https://example.org/apple/callback");
    harness.call("SignInWithApple", "signin", Value::array({ { { "requestedScopes", { 1, 0, 7 } } } }));
    // An assertion that stops the test, since the lines below index the first request. No loop
    // turn comes before it: the request must be made within call().
    ASSERT_EQ(authorization->requests.size(), 1u);
    EXPECT_EQ(authorization->requests[0].requestedScopes, (std::vector<AppleIDScope> { AppleIDScope::Email, AppleIDScope::FullName }));
    EXPECT_FALSE(authorization->requests[0].state.has_value());
    EXPECT_EQ(authorization->lastSettings.servicesID, "org.example.web");
    EXPECT_EQ(authorization->lastSettings.redirectURI, "https://example.org/apple/callback");
    // No preference was set for this one, so the built-in default is expected.
    EXPECT_EQ(authorization->lastSettings.discoveryURL, SignInWithApple::kDefaultDiscoveryURL);
    EXPECT_TRUE(log.contains("SignInWithApple signin()"));

    // A missing or malformed argument asks for no scopes.
    for (const Value& arguments : { Value::array(), Value::array({ "x" }), Value::array({ Value() }) }) {
        harness.call("SignInWithApple", "signin", arguments);
        EXPECT_TRUE(authorization->requests.back().requestedScopes.empty()) << arguments.dump();
    }
}

// Covers both ends of a credential, everything present and everything absent. The page gets the
// same six keys each time, so it never has to test whether one exists.
TEST_F(SignInWithAppleTest, CredentialsBecomeTheSixKeyDictionary)
{
    PersonNameComponents phonetic;
    phonetic.givenName = "グレース";
    PersonNameComponents name;
    name.namePrefix = "Rear Admiral";
    name.givenName = "Grace";
    name.middleName = "Brewster Murray";
    name.familyName = "Hopper";
    name.nickname = "Amazing Grace";
    name.phoneticRepresentation = std::make_shared<PersonNameComponents>(phonetic);
    PersonNameComponents nameWithoutPhonetic;
    nameWithoutPhonetic.givenName = "Grace";

    // A credential carries its token and code as bytes, while the dictionary holds them as text.
    const auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    struct Case {
        const char* name;
        AppleIDCredential credential;
        Value expected;
    };
    // The six text parts of a name. Absent parts become empty strings, so "nameSuffix" is present
    // even though no name here sets it.
    const Value emptyName = { { "namePrefix", "" }, { "givenName", "" }, { "middleName", "" }, { "familyName", "" }, { "nameSuffix", "" },
        { "nickname", "" } };
    Value fullName = { { "namePrefix", "Rear Admiral" }, { "givenName", "Grace" }, { "middleName", "Brewster Murray" }, { "familyName", "Hopper" },
        { "nameSuffix", "" }, { "nickname", "Amazing Grace" } };
    // A phonetic name has just these six keys and no phonetic representation of its own; the outer
    // name has that as a seventh.
    Value phoneticName = emptyName;
    phoneticName["givenName"] = "グレース";
    fullName["phoneticRepresentation"] = phoneticName;
    Value plainName = emptyName;
    plainName["givenName"] = "Grace";
    // A name without a phonetic form still has the key, with an empty object as its value.
    plainName["phoneticRepresentation"] = Value::object();

    // Absent texts become "", but an absent name becomes an empty object, not an object of six
    // empty texts.
    const std::vector<Case> cases {
        { "everything",
            AppleIDCredential { "001234.abc.0042", "state-1", name, "grace@example.com", bytes("header.claims.signature"), bytes("c0de") },
            { { "user", "001234.abc.0042" }, { "state", "state-1" }, { "fullName", fullName }, { "email", "grace@example.com" },
                { "identityToken", "header.claims.signature" }, { "authorizationCode", "c0de" } } },
        { "no e-mail, no name",
            AppleIDCredential { "001234.abc.0042", std::nullopt, std::nullopt, std::nullopt, bytes("t"), bytes("c") },
            { { "user", "001234.abc.0042" }, { "state", "" }, { "fullName", Value::object() }, { "email", "" }, { "identityToken", "t" },
                { "authorizationCode", "c" } } },
        { "name without phonetic representation",
            AppleIDCredential { "u", std::nullopt, nameWithoutPhonetic, std::nullopt, bytes("t"), bytes("c") },
            { { "user", "u" }, { "state", "" }, { "fullName", plainName }, { "email", "" }, { "identityToken", "t" }, { "authorizationCode", "c" } } },
        { "no token and no code",
            AppleIDCredential { std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
            { { "user", "" }, { "state", "" }, { "fullName", Value::object() }, { "email", "" }, { "identityToken", "" }, { "authorizationCode", "" } } },
    };
    for (const auto& testCase : cases) {
        const auto result = signIn(testCase.credential);
        EXPECT_EQ(result.status, 1) << testCase.name;
        // The callback is finished after a single answer; the page is not told to keep it for
        // more.
        EXPECT_FALSE(result.keepCallback) << testCase.name;
        EXPECT_EQ(result.message, testCase.expected) << testCase.name;
    }
}

// The error code reaches the page as text: 1001 becomes "1001" and -7 becomes "-7", but 0 becomes
// an empty text. Absent descriptions and reasons become empty texts too.
TEST_F(SignInWithAppleTest, ErrorsBecomeTheFourKeyDictionaryAndALogLine)
{
    struct Case {
        AppleAuthorizationError error;
        Value expected;
        const char* logLine;
    };
    // The log line is the description between " error => " and a closing space, so the case
    // without a description expects two spaces after the arrow. The failure reason is not part of
    // the expected line.
    const std::vector<Case> cases {
        { { 1001, "The user canceled the sign-in.", std::nullopt },
            { { "error", "ASAUTHORIZATION_ERROR" }, { "code", "1001" }, { "localizedDescription", "The user canceled the sign-in." },
                { "localizedFailureReason", "" } },
            " error => The user canceled the sign-in. " },
        { { 0, std::nullopt, "no reason given" },
            { { "error", "ASAUTHORIZATION_ERROR" }, { "code", "" }, { "localizedDescription", "" }, { "localizedFailureReason", "no reason given" } },
            " error =>  " },
        { { -7, "negative", "r" },
            { { "error", "ASAUTHORIZATION_ERROR" }, { "code", "-7" }, { "localizedDescription", "negative" }, { "localizedFailureReason", "r" } },
            " error => negative " },
    };
    for (const auto& testCase : cases) {
        // Made anew for each case, so the line checked below has to come from this sign-in.
        LogCapture log;
        const auto result = signIn(testCase.error);
        EXPECT_EQ(result.status, 9);
        EXPECT_EQ(result.message, testCase.expected);
        EXPECT_TRUE(log.contains(testCase.logLine)) << testCase.logLine;
    }
}

// Two sign-ins are started before either is answered. The fake then holds only the second
// completion, and the single outcome must reach the second callback.
TEST_F(SignInWithAppleTest, TheOutcomeGoesToTheLatestSignin)
{
    const auto first = harness.call("SignInWithApple", "signin", Value::array());
    const auto second = harness.call("SignInWithApple", "signin", Value::array());
    authorization->answer(AppleAuthorizationError { 1001, "cancelled", std::nullopt });
    EXPECT_EQ(harness.waitFor(second).size(), 1u);
    // Checked after the wait, when the loop has already delivered the outcome; the first callback
    // is left without any answer.
    EXPECT_TRUE(harness.resultsFor(first).empty());
}

// Builds its own harness instead of using the fixture, because here no AppleIDAuthorization may be
// provided. The plugin has to answer the page by itself, with code 1003.
TEST(SignInWithAppleStart, LogsItsStartLineAndAnswersWithoutAnAuthorization)
{
    TestBundle bundle(std::nullopt);
    // Capturing starts before the plugin is added, since its start line is expected as soon as
    // add() returns.
    LogCapture log;
    PluginHarness harness(bundle.path());
    harness.add<SignInWithApple>("SignInWithApple");
    EXPECT_TRUE(log.contains("SignInWithApple initialize"));
    auto results = harness.waitFor(harness.call("SignInWithApple", "signin", Value::array()));
    // Stops the test on a missing answer, because the checks below read the first result.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 9);
    EXPECT_EQ(results[0].message["code"], "1003");
    EXPECT_EQ(results[0].message["localizedDescription"], "Sign in with Apple is not available on this system.");
}
