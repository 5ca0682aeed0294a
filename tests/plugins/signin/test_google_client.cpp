// The desktop's Google sign-in (GoogleOAuthSignIn) behind the real GooglePlus plugin,
// against an OpenID Connect provider on loopback, with an automated browser that follows
// the authorization page and hands the redirect back as an incoming URL.

#include "support/MockProvider.h"
#include "support/PluginHarness.h"
#include "support/SigninTestSupport.h"
#include "base/LogCapture.h"
#include "plugins/signin/GoogleOAuthSignIn.h"
#include "plugins/signin/GooglePlus.h"
#include "plugins/signin/oidc/OAuthHttp.h"
#include "plugins/signin/oidc/Pkce.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::signin_testing;
using ::testing::HasSubstr;

namespace {

// The same client id in its two spellings: the label 1234-abcd ends the reversed form and begins
// the ordinary one. The bundle is given the reversed form, which is also the scheme of the
// redirect, and the provider the ordinary one, so they must change together.
const std::string kReversed = "com.googleusercontent.apps.1234-abcd";
const std::string kClientId = "1234-abcd.apps.googleusercontent.com";
const std::string kRedirect = kReversed + ":/oauth2redirect";

// One running application: the plugin with its sign-in library, on a shared store.
struct App {
    // The preference and the client factory are in place before the plugin is added. The store is
    // shared by copying its pointer, but the browser is held by reference and must outlive the
    // App.
    App(const TestBundle& bundle, const std::string& discoveryURL, std::shared_ptr<SecretStore> store, AutomatedBrowser& browser)
        : harness(bundle.path())
    {
        harness.setPreference(GooglePlus::kDiscoveryPreference, discoveryURL);
        harness.host().mutablePresenters().provide<GoogleSignInClient>([store, &browser](const TSRPresenterContext&) {
            // Opening an address goes to the automated browser instead of the system's, so the
            // test sees each address and decides whether it is followed.
            GoogleOAuthSignIn::Environment environment { "org.tessara.signin.test", "Sign-in test", store,
                [&browser](const Url& url) { browser.open(url); } };
            return std::make_shared<GoogleOAuthSignIn>(std::move(environment));
        });
        plugin = harness.add<GooglePlus>("GooglePlus");
    }

    // As the page would, this passes the options as a one-element array. A timeout becomes status
    // -1, which fails checks for both 1 and 9.
    PageResult call(const std::string& action, Value options = Value::object())
    {
        auto results = harness.waitFor(harness.call("GooglePlus", action, Value::array({ std::move(options) })));
        return results.empty() ? PageResult { "", -1, Value("no result before the timeout") } : results.front();
    }

    PluginHarness harness;
    std::shared_ptr<GooglePlus> plugin;
};

// A login opens the provider's address in the automated browser, which follows the page and posts
// the redirect back as an incoming URL; the plugin then redeems the code at the provider. Bundle,
// provider, store and browser belong to the fixture and outlast each App, so launching a second
// App models a later run that finds what the first one kept.
struct GoogleSignInFlow : ::testing::Test {
    GoogleSignInFlow()
        : bundle(kReversed)
        , provider(kClientId, kRedirect)
        , store(std::make_shared<MemorySecretStore>())
        , browser([](const Url& url) { postIncomingURL(url); })
    {
        testDispatcher();
    }

    // The App is returned by pointer so that a test can end a run with reset() and launch the next
    // one.
    std::unique_ptr<App> launch() { return std::make_unique<App>(bundle, provider.discoveryURL(), store, browser); }

    // No log line holds anything the provider issued or was sent as a secret.
    void expectNoSecretsIn(const LogCapture& log)
    {
        const auto secrets = provider.record().secrets;
        // With no secrets recorded, the loops below would pass without checking anything. A fatal
        // assertion leaves only this helper, and needs it to return void.
        ASSERT_FALSE(secrets.empty());
        for (const auto& line : log.lines()) {
            for (const auto& secret : secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << "secret in the log line: " << line;
        }
    }

    // Returns the value of the first entry, or nothing when the store is empty. That is enough
    // here, as the tests use one account.
    std::optional<std::string> storedRefreshToken() const
    {
        auto contents = store->contents();
        if (contents.empty())
            return std::nullopt;
        return contents.begin()->second;
    }

    TestBundle bundle;
    MockProvider provider;
    std::shared_ptr<MemorySecretStore> store;
    AutomatedBrowser browser;
    LogCapture log;
};

} // namespace

TEST_F(GoogleSignInFlow, InteractiveSignInThroughTheBrowserKeepsTheRefreshTokenAndLogsNoSecret)
{
    auto app = launch();
    const auto result = app->call("login", { { "loginHint", "ada@example.com" }, { "scopes", "https://www.googleapis.com/auth/drive.file" } });
    ASSERT_EQ(result.status, 1) << result.message.dump();
    const Value& user = result.message;
    EXPECT_EQ(user["email"], "ada@example.com");
    EXPECT_EQ(user["userId"], "109876543210");
    EXPECT_EQ(user["displayName"], "Ada Lovelace");
    EXPECT_EQ(user["givenName"], "Ada");
    EXPECT_EQ(user["familyName"], "Lovelace");
    EXPECT_EQ(user["imageUrl"], "https://lh3.googleusercontent.com/a/ada-photo=s120-c");
    // No offline access was asked for, so the server code is an empty string rather than a missing
    // key.
    EXPECT_EQ(user["serverAuthCode"], "");
    EXPECT_THAT(user["accessToken"].get<std::string>(), ::testing::StartsWith("access-"));
    EXPECT_THAT(user["refreshToken"].get<std::string>(), ::testing::StartsWith("refresh-"));
    const std::string idToken = user["idToken"];
    // A signed JWT is three parts joined by two dots.
    EXPECT_EQ(std::count(idToken.begin(), idToken.end(), '.'), 2);
    EXPECT_FALSE(app->plugin->isSigningIn());

    // The browser was sent to the provider once, with a PKCE challenge, a state and a nonce.
    ASSERT_EQ(browser.opened().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(browser.opened()[0].rfind(provider.issuer() + "/authorize?", 0), 0u);
    const auto record = provider.record();
    EXPECT_TRUE(record.violations.empty()) << record.violations.front();
    ASSERT_EQ(record.authorizations.size(), 1u);
    const auto& authorization = record.authorizations[0];
    EXPECT_EQ(fieldValue(authorization, "code_challenge_method"), "S256");
    EXPECT_EQ(fieldValue(authorization, "redirect_uri"), kRedirect);
    // The caller's scope is added after the three basic ones and does not replace them.
    EXPECT_EQ(fieldValue(authorization, "scope"), "openid email profile https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(fieldValue(authorization, "login_hint"), "ada@example.com");
    // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 bits per
    // character, rounded up.
    EXPECT_EQ(fieldValue(authorization, "state")->size(), 43u);
    EXPECT_NE(fieldValue(authorization, "state"), fieldValue(authorization, "nonce"));
    // The code went back with the verifier of that challenge.
    ASSERT_EQ(record.tokenRequests.size(), 1u);
    // Under S256 the challenge is the hash of the verifier. Hashing the verifier from the token
    // request must therefore give the challenge sent earlier through the browser.
    EXPECT_EQ(oidc::Pkce::challengeFor(*fieldValue(record.tokenRequests[0], "code_verifier")), fieldValue(authorization, "code_challenge"));
    EXPECT_EQ(fieldValue(record.tokenRequests[0], "grant_type"), "authorization_code");

    EXPECT_EQ(storedRefreshToken(), user["refreshToken"].get<std::string>());
    expectNoSecretsIn(log);
}

TEST_F(GoogleSignInFlow, SilentSignInInALaterRunRestoresFromTheStoreWithoutTheBrowser)
{
    auto first = launch();
    const auto signedIn = first->call("login");
    ASSERT_EQ(signedIn.status, 1) << signedIn.message.dump();
    // Ending the first run discards its plugin and client, so the later run can restore the
    // sign-in only from the store.
    first.reset();

    auto later = launch();
    const auto restored = later->call("trySilentLogin");
    ASSERT_EQ(restored.status, 1) << restored.message.dump();
    EXPECT_EQ(restored.message["userId"], "109876543210");
    // Refreshing keeps the same refresh token but brings a new access token.
    EXPECT_EQ(restored.message["refreshToken"], signedIn.message["refreshToken"]);
    EXPECT_NE(restored.message["accessToken"], signedIn.message["accessToken"]);
    // The one opening is from the first run's login; the silent sign-in added none.
    EXPECT_EQ(browser.opened().size(), 1u);
    const auto record = provider.record();
    EXPECT_EQ(fieldValue(record.tokenRequests.back(), "grant_type"), "refresh_token");
    EXPECT_TRUE(record.violations.empty());
    expectNoSecretsIn(log);
}

TEST_F(GoogleSignInFlow, SilentSignInOnAFreshInstallationAsksNobody)
{
    auto app = launch();
    const auto result = app->call("trySilentLogin");
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message, "The user has not signed in before or they have since signed out.");
    // With nothing in the store, the answer is given locally, before even the discovery document
    // is fetched.
    EXPECT_EQ(provider.record().discoveryFetches, 0);
    EXPECT_TRUE(browser.opened().empty());
}

// The login hint tells the mock provider which faulty token to issue. All cases run in one App, so
// a refused sign-in must also leave the plugin able to start the next.
TEST_F(GoogleSignInFlow, TokensThatFailACheckAreRefusedAndNothingIsKept)
{
    const std::vector<std::pair<Value, std::string>> cases {
        { { { "loginHint", "bad-signature" } }, "The ID token was refused: its signature does not verify." },
        { { { "loginHint", "wrong-audience" } }, "The ID token was refused: it is meant for another application." },
        { { { "loginHint", "wrong-nonce" } }, "The ID token was refused: it does not answer this sign-in (nonce)." },
        { { { "loginHint", "expired" } }, "The ID token was refused: it has expired." },
        { { { "loginHint", "wrong-issuer" } }, "The ID token was refused: it was not issued by the provider." },
        // The account names no Workspace domain ("hd").
        { { { "hostedDomain", "example.com" } }, "The account does not belong to the domain example.com." },
    };
    auto app = launch();
    for (const auto& [options, message] : cases) {
        const auto result = app->call("login", options);
        EXPECT_EQ(result.status, 9) << options.dump();
        EXPECT_EQ(result.message, message) << options.dump();
    }
    // The domain is sent with the request, yet the account that comes back is still checked
    // against it. The last recorded authorization belongs to the hostedDomain case, so the order
    // of the table matters here.
    EXPECT_EQ(fieldValue(provider.record().authorizations.back(), "hd"), "example.com");
    // Checked once after the loop, this covers all the cases, since they share the store.
    EXPECT_TRUE(store->contents().empty());
    EXPECT_TRUE(provider.record().violations.empty());
    expectNoSecretsIn(log);
}

TEST_F(GoogleSignInFlow, ES256TokensRotatedKeysAndProfilesFromUserinfoAreAccepted)
{
    auto app = launch();
    // A first sign-in keeps the key set; the rotated key is not in it yet.
    ASSERT_EQ(app->call("login").status, 1);
    for (const char* hint : { "es256", "rotated-key", "userinfo-profile" }) {
        const auto result = app->call("login", { { "loginHint", hint } });
        ASSERT_EQ(result.status, 1) << hint << ": " << result.message.dump();
        EXPECT_EQ(result.message["email"], "ada@example.com") << hint;
        EXPECT_EQ(result.message["displayName"], "Ada Lovelace") << hint;
    }
    const auto record = provider.record();
    // Keys were fetched again for the rotated key only; userinfo was asked for the token without a profile only.
    EXPECT_EQ(record.keySetFetches, 2);
    EXPECT_EQ(record.userinfoCalls, 1);
    // All four sign-ins share a single fetch of the discovery document.
    EXPECT_EQ(record.discoveryFetches, 1);
}

TEST_F(GoogleSignInFlow, ACancelledSignInAnswersTheCancellation)
{
    auto app = launch();
    const auto result = app->call("login", { { "loginHint", "cancel" } });
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message, "The user canceled the sign-in flow.");
    EXPECT_FALSE(app->plugin->isSigningIn());
    // A cancelled authorization brings no code, so there is nothing to redeem and nothing to keep.
    EXPECT_TRUE(provider.record().tokenRequests.empty());
    EXPECT_TRUE(store->contents().empty());
}

TEST_F(GoogleSignInFlow, ForgedAndLateRedirectsGetNoTokens)
{
    // The browser now records the address without following it, which leaves the sign-in open for
    // the test to answer by hand.
    browser.setFollows(false);
    auto app = launch();
    // App::call would wait for a result that cannot come yet, so the call is made on the harness
    // and its callback id kept for later.
    const auto callback = app->harness.call("GooglePlus", "login", Value::array({ Value::object() }));
    // The sign-in must have reached the browser before the forged redirect is posted; otherwise
    // there would be no pending state for it to fail against.
    ASSERT_TRUE(runUntil([&] { return browser.opened().size() == 1; }));
    ASSERT_TRUE(app->plugin->isSigningIn());

    // Another program opens a redirect on our scheme with a code of its own: the state
    // does not match, the code is never redeemed, and the page hears why.
    postIncomingURL(*Url::parse(kRedirect + "?code=stolen-code&state=guessed"));
    auto results = app->harness.waitFor(callback);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 9);
    EXPECT_EQ(results[0].message, "The sign-in response does not answer this sign-in (state).");
    EXPECT_TRUE(provider.record().tokenRequests.empty());

    // The real redirect arriving afterwards is outside the signing-in window: ignored.
    auto real = Url::parse(browser.opened()[0]);
    auto fields = oidc::formDecode(real->query().value_or(""));
    // This redirect carries the genuine state from the opened address, so only the fact that the
    // sign-in has already ended can stop it.
    postIncomingURL(*Url::parse(kRedirect + "?code=late&state=" + *oidc::formValue(*fields, "state")));
    // The condition is never true, so this runs for the full 200 ms and gives the late redirect
    // time to cause a second result or a token request, if it were going to.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(app->harness.resultsFor(callback).size(), 1u);
    EXPECT_TRUE(provider.record().tokenRequests.empty());
}

TEST_F(GoogleSignInFlow, DisconnectRevokesTheGrantAndForgetsIt)
{
    auto app = launch();
    const auto signedIn = app->call("login");
    ASSERT_EQ(signedIn.status, 1);
    const auto disconnected = app->call("disconnect");
    EXPECT_EQ(disconnected.message, "disconnected");
    // The page may be answered before the revocation reaches the provider, so it is awaited rather
    // than checked at once.
    ASSERT_TRUE(runUntil([&] { return !provider.record().revokedTokens.empty(); }));
    // Comparing the whole list shows that exactly one token was revoked, and that it was the
    // refresh token.
    EXPECT_EQ(provider.record().revokedTokens, std::vector<std::string> { signedIn.message["refreshToken"].get<std::string>() });
    // The provider can record the revocation before the application has handled the reply, so the
    // log line needs a wait of its own.
    ASSERT_TRUE(runUntil([&] { return log.contains("GooglePlus: the grant was revoked"); }));
    EXPECT_TRUE(store->contents().empty());
    EXPECT_EQ(app->call("trySilentLogin").message, "The user has not signed in before or they have since signed out.");
    expectNoSecretsIn(log);
}

TEST_F(GoogleSignInFlow, DisconnectInALaterRunRevokesTheKeptToken)
{
    auto first = launch();
    const auto signedIn = first->call("login");
    ASSERT_EQ(signedIn.status, 1);
    first.reset();

    auto later = launch();
    // This run has not signed in itself, so the token it revokes must come from the store.
    EXPECT_EQ(later->call("disconnect").message, "disconnected");
    ASSERT_TRUE(runUntil([&] { return !provider.record().revokedTokens.empty(); }));
    EXPECT_EQ(provider.record().revokedTokens.front(), signedIn.message["refreshToken"]);
    EXPECT_TRUE(provider.liveRefreshTokens().empty());
    EXPECT_TRUE(store->contents().empty());
}

TEST_F(GoogleSignInFlow, LogoutForgetsLocallyWithoutRevoking)
{
    auto app = launch();
    ASSERT_EQ(app->call("login").status, 1);
    EXPECT_EQ(app->call("logout").message, "logged out");
    // The removal from the store may finish after the page has its answer.
    ASSERT_TRUE(runUntil([&] { return store->contents().empty(); }));
    EXPECT_TRUE(provider.record().revokedTokens.empty());
    // The refresh token is still valid at the provider. This is the difference from disconnect:
    // logout drops only the local copy.
    EXPECT_EQ(provider.liveRefreshTokens().size(), 1u);
    EXPECT_EQ(app->call("trySilentLogin").status, 9);
}

TEST_F(GoogleSignInFlow, ARevokedGrantIsForgottenOnTheNextSilentSignIn)
{
    auto app = launch();
    ASSERT_EQ(app->call("login").status, 1);
    // Set after the login, because the login's own code exchange is a token request too and would
    // use up the failure.
    provider.failNextTokenRequest(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
    const auto result = app->call("trySilentLogin");
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message, "The saved sign-in is no longer valid; the user needs to sign in again.");
    // An invalid_grant answer means the kept token cannot work again, so it is removed instead of
    // being tried on each start.
    ASSERT_TRUE(runUntil([&] { return store->contents().empty(); }));
}

TEST_F(GoogleSignInFlow, OfflineAccessBringsAServerCodeAndATokenForTheServer)
{
    auto app = launch();
    const auto result = app->call("login", { { "webClientId", "server-1234.apps.googleusercontent.com" }, { "offline", true } });
    ASSERT_EQ(result.status, 1) << result.message.dump();
    EXPECT_THAT(result.message["serverAuthCode"].get<std::string>(), ::testing::StartsWith("server-code-"));
    // The server's client id goes to the provider as the audience of the token request, which is
    // the latest one recorded.
    EXPECT_EQ(fieldValue(provider.record().tokenRequests.back(), "audience"), "server-1234.apps.googleusercontent.com");

    // The same server client id without offline asks for no code.
    const auto plain = app->call("login", { { "webClientId", "server-1234.apps.googleusercontent.com" } });
    ASSERT_EQ(plain.status, 1);
    EXPECT_EQ(plain.message["serverAuthCode"], "");
    // The parameter is left out entirely, not sent empty.
    EXPECT_FALSE(fieldValue(provider.record().tokenRequests.back(), "audience").has_value());
}

TEST_F(GoogleSignInFlow, ABrokenSecretStoreLosesOnlyTheSilentSignIn)
{
    // The store fails from before the launch, so both saving after the login and reading for the
    // silent sign-in meet the failure.
    store->setBroken(true);
    auto app = launch();
    const auto result = app->call("login");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(log.contains("GooglePlus: the sign-in could not be kept for silent sign-in: The store is broken."));
    const auto silent = app->call("trySilentLogin");
    EXPECT_EQ(silent.status, 9);
    // The store's own message reaches the page, so a failed read is not mistaken for a user who
    // never signed in.
    EXPECT_EQ(silent.message, "The store is broken.");
}

TEST_F(GoogleSignInFlow, AnUnreachableOrUnprotectedProviderAnswersAClearError)
{
    // launch() would use the mock provider's address, so these Apps are built directly. This
    // address is plain HTTP on loopback, which is allowed, so the failure comes from the
    // connection.
    App closed(bundle, "http://127.0.0.1:1/.well-known/openid-configuration", store, browser);
    auto result = closed.call("login");
    EXPECT_EQ(result.status, 9);
    EXPECT_THAT(result.message.get<std::string>(), HasSubstr("The sign-in service could not be reached"));

    // Plain HTTP to another host is refused for the address itself, with a different message from
    // the failed connection above.
    App clear(bundle, "http://accounts.example/.well-known/openid-configuration", store, browser);
    result = clear.call("login");
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message, "The sign-in provider's discovery address must be an HTTPS address (or HTTP on this machine).");
    EXPECT_TRUE(browser.opened().empty());
}
