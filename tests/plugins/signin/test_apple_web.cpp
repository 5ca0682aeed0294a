// Sign in with Apple's web flow (AppleWebAuthorization) behind the real SignInWithApple
// plugin, against a provider on loopback, with a sign-in window that follows the page.

#include "support/MockProvider.h"
#include "support/PluginHarness.h"
#include "support/SigninTestSupport.h"
#include "base/LogCapture.h"
#include "plugins/signin/AppleWebAuthorization.h"
#include "plugins/signin/SignInWithApple.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::signin_testing;
using ::testing::HasSubstr;

namespace {

// The mock provider is constructed with the same two values that the preferences receive, so the
// client id and return address agree on both sides. Change them here and both follow.
const std::string kServicesId = "org.tessara.signin.web";
const std::string kReturnURL = "https://signin.example.invalid/apple/callback";

// signIn() sends a page call through the harness to the real plugin. The plugin gets its
// AppleIDAuthorization from the presenter factory registered below, and that object works through
// the shared window. Tests steer a sign-in by changing the provider, the window or the preferences
// beforehand, then compare the page's result with what the provider recorded.
struct AppleWebSignIn : ::testing::Test {
    AppleWebSignIn()
        : bundle(std::nullopt)
        , provider(kServicesId, kReturnURL)
        , window(std::make_shared<AutomatedSignInWindow>())
        , harness(bundle.path())
    {
        // The factory reads window from the fixture when it runs, so the authorizations it makes
        // use the one window whose settings the tests change.
        harness.host().mutablePresenters().provide<AppleIDAuthorization>(
            [this](const TSRPresenterContext&) { return std::make_shared<AppleWebAuthorization>(window); });
        harness.setPreference(SignInWithApple::kServicesIdPreference, kServicesId);
        harness.setPreference(SignInWithApple::kRedirectURIPreference, kReturnURL);
        harness.setPreference(SignInWithApple::kDiscoveryPreference, provider.discoveryURL());
        plugin = harness.add<SignInWithApple>("SignInWithApple");
    }

    // The options become the single element of the argument array. If no result arrives in time,
    // the status is -1, which matches neither 1 (success) nor 9 (error), so the caller's check
    // fails with a readable message instead of front() being called on an empty list.
    PageResult signIn(Value options = Value::object())
    {
        auto results = harness.waitFor(harness.call("SignInWithApple", "signin", Value::array({ std::move(options) })));
        return results.empty() ? PageResult { "", -1, Value("no result before the timeout") } : results.front();
    }

    // Empty fields stand for "the authorization page was never reached". A lookup in them finds
    // nothing, so the expectation fails without back() touching an empty list.
    Fields lastAuthorization() const
    {
        const auto record = provider.record();
        return record.authorizations.empty() ? Fields {} : record.authorizations.back();
    }

    // The order of these members matters: the harness is built from bundle.path(), and destruction
    // runs in reverse, so the harness goes before the window and provider it works with. The log
    // capture exists before the constructor body adds the plugin.
    TestBundle bundle;
    MockProvider provider;
    std::shared_ptr<AutomatedSignInWindow> window;
    PluginHarness harness;
    std::shared_ptr<SignInWithApple> plugin;
    LogCapture log;
};

} // namespace

TEST_F(AppleWebSignIn, NameAndEmailComeFromTheFormPostAnswer)
{
    // Three scope numbers go in and "email name" comes out below, so 7 is dropped without failing
    // the sign-in.
    const auto result = signIn({ { "requestedScopes", { 1, 0, 7 } } });
    ASSERT_EQ(result.status, 1) << result.message.dump();
    const auto authorization = lastAuthorization();
    EXPECT_EQ(fieldValue(authorization, "response_type"), "code id_token");
    EXPECT_EQ(fieldValue(authorization, "response_mode"), "form_post");
    EXPECT_EQ(fieldValue(authorization, "scope"), "email name");
    EXPECT_EQ(fieldValue(authorization, "client_id"), kServicesId);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(provider.record().violations.empty()) << provider.record().violations.front();

    const Value& credential = result.message;
    EXPECT_EQ(credential["user"], "001234.5e6f7a8b9c.0042");
    // This is the page's own state, which it did not pass here. The state that ties Apple's answer
    // to the request is separate and is tested with the refused answers below.
    EXPECT_EQ(credential["state"], "");
    EXPECT_EQ(credential["email"], "grace@example.com");
    // Name parts that the provider does not send are present as empty strings, so the page can
    // read each key without testing for it.
    EXPECT_EQ(credential["fullName"], Value({ { "namePrefix", "" }, { "givenName", "Grace" }, { "middleName", "" }, { "familyName", "Hopper" },
                                          { "nameSuffix", "" }, { "nickname", "" }, { "phoneticRepresentation", Value::object() } }));
    EXPECT_THAT(credential["authorizationCode"].get<std::string>(), ::testing::StartsWith("apple-code-"));
    // Finding the token among the provider's secrets shows that it reached the page unchanged. It
    // also proves that the set is not empty, so the log check below has something to look for.
    EXPECT_TRUE(provider.record().secrets.count(credential["identityToken"].get<std::string>()));
    for (const auto& line : log.lines()) {
        for (const auto& secret : provider.record().secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// With no scopes requested, the scope parameter is left out altogether. The user id still arrives,
// while fullName is an empty object rather than one filled with empty parts.
TEST_F(AppleWebSignIn, WithoutScopesTheAnswerComesInTheFragment)
{
    const auto result = signIn();
    ASSERT_EQ(result.status, 1) << result.message.dump();
    EXPECT_EQ(fieldValue(lastAuthorization(), "response_mode"), "fragment");
    EXPECT_FALSE(fieldValue(lastAuthorization(), "scope").has_value());
    EXPECT_EQ(result.message["email"], "");
    EXPECT_EQ(result.message["fullName"], Value::object());
    EXPECT_EQ(result.message["user"], "001234.5e6f7a8b9c.0042");
}

TEST_F(AppleWebSignIn, CancellationsAndRefusedAnswersHaveTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string code;
        std::string description;
        std::string reason;
    };
    // Both cancellations give 1001 and differ only in the reason; the three refused answers give
    // 1002, each with the check that failed.
    const std::vector<Case> cases {
        { "cancelled on Apple's page", [&] { provider.setAppleBehaviour(MockProvider::AppleBehaviour::Cancel); }, "1001",
            "The user canceled the sign-in.", "" },
        { "window closed", [&] { window->userCloses = true; }, "1001", "The user canceled the sign-in.", "The user closed the sign-in window." },
        { "answer for another sign-in",
            [&] { window->alter = [](oidc::FormFields& fields) { for (auto& field : fields) if (field.first == "state") field.second = "other"; }; },
            "1002", "Apple's answer to the sign-in was refused.", "The answer does not belong to this sign-in (state)." },
        { "damaged identity token",
            [&] {
                window->alter = [](oidc::FormFields& fields) {
                    for (auto& field : fields)
                        if (field.first == "id_token") {
                            // A character inside the signature, where every bit counts.
                            char& c = field.second[field.second.size() - 10];
                            // The replacement always differs from the old character and stays
                            // within the base64url alphabet, so the token still decodes and fails
                            // on its signature.
                            c = c == 'A' ? 'B' : 'A';
                        }
                };
            },
            "1002", "Apple's answer to the sign-in was refused.", "The ID token was refused: its signature does not verify." },
        { "no code",
            [&] { window->alter = [](oidc::FormFields& fields) { std::erase_if(fields, [](const auto& f) { return f.first == "code"; }); }; },
            "1002", "Apple's answer to the sign-in was refused.", "The answer lacks the authorization code or the identity token." },
    };
    for (const auto& testCase : cases) {
        // The cases share one fixture, so whatever the previous one arranged is undone first.
        // Otherwise the Cancel set by the first case would carry over into those after it.
        provider.setAppleBehaviour(MockProvider::AppleBehaviour::Approve);
        window->userCloses = false;
        window->alter = nullptr;
        testCase.arrange();
        const auto result = signIn({ { "requestedScopes", { 0 } } });
        EXPECT_EQ(result.status, 9) << testCase.name;
        // Comparing the whole object also catches a missing or additional key.
        EXPECT_EQ(result.message, Value({ { "error", "ASAUTHORIZATION_ERROR" }, { "code", testCase.code },
                                      { "localizedDescription", testCase.description }, { "localizedFailureReason", testCase.reason } }))
            << testCase.name;
    }
}

TEST_F(AppleWebSignIn, WithoutSettingsTheErrorSaysWhatIsMissing)
{
    harness.setPreference(SignInWithApple::kServicesIdPreference, "");
    const auto result = signIn();
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message["code"], "1004");
    EXPECT_EQ(result.message["localizedDescription"], "Sign in with Apple is not set up for this application.");
    EXPECT_THAT(result.message["localizedFailureReason"].get<std::string>(), HasSubstr("AppleSignInServicesId"));
    // The settings are checked before anything is sent: no window opens and the discovery document
    // is not fetched.
    EXPECT_TRUE(window->opened.empty());
    EXPECT_EQ(provider.record().discoveryFetches, 0);

    // The services id is restored so that the redirect address is the only bad setting left.
    harness.setPreference(SignInWithApple::kServicesIdPreference, kServicesId);
    harness.setPreference(SignInWithApple::kRedirectURIPreference, "not a url");
    EXPECT_EQ(signIn().message["code"], "1004");
    EXPECT_TRUE(window->opened.empty());
}

TEST_F(AppleWebSignIn, AnUnreachableServiceFails)
{
    // Nothing is expected to listen on port 1, so the connection fails. The code is the same 1004
    // as for missing settings; the description tells the two apart.
    harness.setPreference(SignInWithApple::kDiscoveryPreference, "http://127.0.0.1:1/.well-known/openid-configuration");
    const auto result = signIn();
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message["code"], "1004");
    EXPECT_EQ(result.message["localizedDescription"], "The sign-in with Apple failed.");
    EXPECT_THAT(result.message["localizedFailureReason"].get<std::string>(), HasSubstr("could not be reached"));
}

TEST(AppleUserField, FirstAuthorizationUserJSON)
{
    auto user = AppleWebAuthorization::parseUserField(R"({"name":{"firstName":"Grace","lastName":"Hopper"},"email":"g@example.com"})");
    ASSERT_TRUE(user.name.has_value());
    EXPECT_EQ(user.name->givenName, "Grace");
    EXPECT_EQ(user.name->familyName, "Hopper");
    EXPECT_EQ(user.email, "g@example.com");
    // An empty name object counts as no name, not as a name with empty parts.
    user = AppleWebAuthorization::parseUserField(R"({"email":"g@example.com","name":{}})");
    EXPECT_FALSE(user.name.has_value());
    LogCapture log;
    // Malformed input does not throw: both fields stay unset and a log line records it.
    user = AppleWebAuthorization::parseUserField("not json");
    EXPECT_FALSE(user.name.has_value());
    EXPECT_FALSE(user.email.has_value());
    EXPECT_TRUE(log.contains("SignInWithApple: the user field of Apple's answer is not a JSON object; it was ignored"));
}
