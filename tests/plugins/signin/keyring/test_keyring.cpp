// The secret store on a real secret service: GNOME Keyring on a private D-Bus session bus,
// and the Google sign-in keeping its refresh token there across a restart. Run with
// TSR_SIGNIN_NO_KEYRING=1 (and the NoSecretService tests only), the bus has no secret
// service: the sign-in must answer clearly and never wait.

#include "support/MockProvider.h"
#include "support/PluginHarness.h"
#include "support/PrivateKeyring.h"
#include "support/SigninTestSupport.h"
#include "base/LogCapture.h"
#include "base/Owned.h"
#include "plugins/signin/GoogleOAuthSignIn.h"
#include "plugins/signin/GooglePlus.h"
#include "plugins/signin/LibsecretStore.h"

#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::signin_testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// The reversed form of kClientId: "5678-efgh.apps.googleusercontent.com" read part by part from
// the end. The tests append ":/oauth2redirect" to make the redirect URI the provider insists on,
// so the two constants must change together.
const std::string kReversed = "com.googleusercontent.apps.5678-efgh";
const std::string kClientId = "5678-efgh.apps.googleusercontent.com";

// Only the variable's presence counts, so setting it to 0 or to nothing also selects the run
// without a keyring.
bool withoutKeyring() { return std::getenv("TSR_SIGNIN_NO_KEYRING") != nullptr; }

// The bus (and keyring) every test of the program shares: libsecret connects to the
// session bus once per process.
class KeyringEnvironment final : public ::testing::Environment {
public:
    // The bus must be up and its address exported before a test first touches libsecret, because
    // that one connection then serves the whole process.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tsr-signin-keyring-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real directory name only after this call.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        directory = pattern;
        keyring = std::make_unique<PrivateKeyring>(directory, !withoutKeyring());
        ASSERT_TRUE(keyring->ready()) << keyring->error();
        // The final 1 overwrites an address already in the environment. Without it the tests would
        // store and clear secrets in the developer's own keyring.
        setenv("DBUS_SESSION_BUS_ADDRESS", keyring->busAddress().c_str(), 1);
        testDispatcher();
    }
    void TearDown() override
    {
        // The keyring goes first because its data lives in the directory removed next. Passing an
        // error code keeps a failed removal from throwing out of the teardown.
        keyring.reset();
        std::error_code error;
        fs::remove_all(directory, error);
    }

    static inline fs::path directory;
    static inline std::unique_ptr<PrivateKeyring> keyring;
};

// Google Test takes ownership of the environment and deletes it. Registration happens during
// static initialization, before the tests run; the variable exists only to carry that call.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Keys made here differ only in the client part, so two of them test whether lookups tell clients
// apart.
SecretStore::Key key(const std::string& client) { return { "org.tessara.signin.keyring-test", "https://accounts.example/.well-known/openid-configuration", client }; }

// Turns a callback call into a blocking one by running the event loop until the callback has
// fired. An empty result means that no answer came within the timeout, which is different from an
// answer that carries an error. T must be named by the caller, since it cannot be deduced from a
// lambda.
template <typename T> std::optional<T> await(const std::function<void(std::function<void(T)>)>& start, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    std::optional<T> answer;
    start([&](T value) { answer.emplace(std::move(value)); });
    runUntil([&] { return answer.has_value(); }, timeout);
    return answer;
}

std::optional<Result<void>> store(LibsecretStore& secrets, const SecretStore::Key& k, const std::string& secret)
{
    return await<Result<void>>([&](auto done) { secrets.store(k, "Keyring test", secret, done); });
}
// The result has three layers: an empty outer optional means no answer in time, a failed Result
// means the store reported an error, and an empty inner optional means the store works but holds
// nothing under the key.
std::optional<Result<std::optional<std::string>>> lookup(LibsecretStore& secrets, const SecretStore::Key& k,
    std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return await<Result<std::optional<std::string>>>([&](auto done) { secrets.lookup(k, done); }, timeout);
}
std::optional<Result<void>> clear(LibsecretStore& secrets, const SecretStore::Key& k)
{
    return await<Result<void>>([&](auto done) { secrets.clear(k, done); });
}

// Every file under the directory that holds the text.
std::vector<fs::path> filesHolding(const fs::path& directory, const std::string& text)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file())
            continue;
        // Binary mode compares the bytes as they are on disk. The whole file is read at once, so a
        // match cannot be missed across a block boundary.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (contents.find(text) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// One run of the application, with the plugin on a real LibsecretStore. Destroying one App and
// building another stands for a restart: only the keyring and the provider carry state over. The
// browser is captured by reference and must outlive the App.
struct App {
    App(const TestBundle& bundle, const MockProvider& provider, AutomatedBrowser& browser)
        : harness(bundle.path())
    {
        // The preference and the sign-in client are set up before the plugin is added, so that
        // both are there from its start.
        harness.setPreference(GooglePlus::kDiscoveryPreference, provider.discoveryURL());
        harness.host().mutablePresenters().provide<GoogleSignInClient>([&browser](const TSRPresenterContext&) {
            GoogleOAuthSignIn::Environment environment { "org.tessara.signin.keyring-test", "Keyring test", std::make_shared<LibsecretStore>(),
                [&browser](const Url& url) { browser.open(url); } };
            return std::make_shared<GoogleOAuthSignIn>(std::move(environment));
        });
        harness.add<GooglePlus>("GooglePlus");
    }
    PageResult call(const std::string& action, Value options = Value::object())
    {
        // The options travel as the single element of an argument array. A timeout becomes a
        // result with status -1, so the caller's status check fails with a readable message
        // instead of reading the front of an empty list.
        auto results = harness.waitFor(harness.call("GooglePlus", action, Value::array({ std::move(options) })), 1, std::chrono::seconds(30));
        return results.empty() ? PageResult { "", -1, Value("no result before the timeout") } : results.front();
    }
    PluginHarness harness;
};

} // namespace

TEST(Keyring, StoresReplacesFindsByKeyAndClears)
{
    LibsecretStore secrets;
    auto stored = store(secrets, key("a"), "first-secret");
    ASSERT_TRUE(stored && stored->ok()) << (stored ? stored->error().message : "no answer");
    EXPECT_EQ(lookup(secrets, key("a"))->value(), "first-secret");
    // Storing again under the same key must replace the value: the next lookup has to give
    // "second-secret", not the first one or an error about a duplicate.
    ASSERT_TRUE(store(secrets, key("a"), "second-secret")->ok());
    EXPECT_EQ(lookup(secrets, key("a"))->value(), "second-secret");
    // Another client's key finds nothing.
    EXPECT_EQ(lookup(secrets, key("b"))->value(), std::nullopt);
    ASSERT_TRUE(clear(secrets, key("a"))->ok());
    // Nothing found is a successful answer with an empty value, not an error. Clearing a key that
    // is already gone succeeds as well.
    EXPECT_EQ(lookup(secrets, key("a"))->value(), std::nullopt);
    EXPECT_TRUE(clear(secrets, key("a"))->ok());
}

TEST(Keyring, TheSecretIsKeptButNeverInTheClear)
{
    // The text is 8 + 40 + 8 = 56 characters long, so finding it in a file could not be chance.
    const std::string secret = "refresh-" + std::string(40, 'k') + "-visible";
    {
        // The first store object is gone before the lookup, so the secret has to come from the
        // service and not from memory held by the object.
        LibsecretStore secrets;
        ASSERT_TRUE(store(secrets, key("disk"), secret)->ok());
    }
    LibsecretStore again;
    EXPECT_EQ(lookup(again, key("disk"))->value(), secret);
    // The file's existence shows that something did reach the disk. Without this check the empty
    // search below would also pass if nothing had been written.
    EXPECT_TRUE(fs::exists(KeyringEnvironment::keyring->dataDirectory() / "keyrings/login.keyring"));
    EXPECT_TRUE(filesHolding(KeyringEnvironment::directory, secret).empty());
    // The keyring is shared by the whole program, so the entry is removed again.
    clear(again, key("disk"));
}

TEST(Keyring, SilentSignInAfterARestartComesFromTheKeyringAndDisconnectEmptiesIt)
{
    LogCapture log;
    TestBundle bundle(kReversed);
    MockProvider provider(kClientId, kReversed + ":/oauth2redirect");
    // The browser hands the redirect back as an incoming URL, which is how the authorization
    // answer reaches the plugin.
    AutomatedBrowser browser([](const Url& url) { postIncomingURL(url); });

    std::string refreshToken;
    {
        // The inner scope ends the first App, so the later one starts without its memory.
        App first(bundle, provider, browser);
        const auto signedIn = first.call("login");
        ASSERT_EQ(signedIn.status, 1) << signedIn.message.dump();
        refreshToken = signedIn.message["refreshToken"];
    }
    EXPECT_TRUE(filesHolding(KeyringEnvironment::directory, refreshToken).empty());

    App later(bundle, provider, browser);
    const auto restored = later.call("trySilentLogin");
    ASSERT_EQ(restored.status, 1) << restored.message.dump();
    EXPECT_EQ(restored.message["refreshToken"], refreshToken);
    // The one page opened belongs to the login; the silent sign-in must not open a second.
    EXPECT_EQ(browser.opened().size(), 1u);
    LibsecretStore secrets;
    // Reading the entry directly with the expected service, discovery URL and client id pins down
    // the key the plugin files the token under. Changing that key would lose existing sign-ins.
    const SecretStore::Key filedUnder { "org.tessara.signin.keyring-test", provider.discoveryURL(), kClientId };
    EXPECT_EQ(lookup(secrets, filedUnder)->value(), refreshToken);

    EXPECT_EQ(later.call("disconnect").message, "disconnected");
    // The revocation may reach the provider after "disconnected" has been answered, so the test
    // waits for it.
    ASSERT_TRUE(runUntil([&] { return !provider.record().revokedTokens.empty(); }));
    EXPECT_EQ(provider.record().revokedTokens.front(), refreshToken);
    // Removal is polled too. Only a successful lookup with no value ends the wait; an error from
    // the store does not count as removed.
    ASSERT_TRUE(runUntil([&] {
        auto found = lookup(secrets, filedUnder);
        return found && found->ok() && !found->value();
    }));
    EXPECT_EQ(later.call("trySilentLogin").message, "The user has not signed in before or they have since signed out.");

    // The provider collects the codes, tokens and verifiers it has seen, and none of them may
    // appear in a log line.
    for (const auto& line : log.lines()) {
        for (const auto& secret : provider.record().secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST(NoSecretService, EveryCallFailsAtOnceWithAClearMessage)
{
    ASSERT_TRUE(withoutKeyring()) << "run with TSR_SIGNIN_NO_KEYRING=1";
    LibsecretStore secrets;
    const auto started = std::chrono::steady_clock::now();
    auto stored = store(secrets, key("a"), "secret-never-kept");
    ASSERT_TRUE(stored.has_value());
    ASSERT_FALSE(stored->ok());
    EXPECT_THAT(stored->error().message, StartsWith("The desktop's secret store could not be used: "));
    // The error must not quote the secret that could not be stored.
    EXPECT_EQ(stored->error().message.find("secret-never-kept"), std::string::npos);
    ASSERT_FALSE(lookup(secrets, key("a"))->ok());
    ASSERT_FALSE(clear(secrets, key("a"))->ok());
    // Ten seconds covers three calls together, half of what await would allow for a single one, so
    // a store that merely waits fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(NoSecretService, SignInStillWorksAndSilentSignInSaysWhy)
{
    ASSERT_TRUE(withoutKeyring());
    LogCapture log;
    TestBundle bundle(kReversed);
    MockProvider provider(kClientId, kReversed + ":/oauth2redirect");
    AutomatedBrowser browser([](const Url& url) { postIncomingURL(url); });
    App app(bundle, provider, browser);
    // A store that fails must not fail the login itself; the problem goes to the log, and only the
    // later silent sign-in reports it to the caller.
    EXPECT_EQ(app.call("login").status, 1);
    EXPECT_THAT(log.lines(), ::testing::Contains(StartsWith("GooglePlus: the sign-in could not be kept for silent sign-in: The desktop's secret store could not be used")));
    const auto silent = app.call("trySilentLogin");
    EXPECT_EQ(silent.status, 9);
    EXPECT_THAT(silent.message.get<std::string>(), StartsWith("The desktop's secret store could not be used"));
}

TEST(NoSecretService, AServiceThatNeverAnswersTimesOut)
{
    ASSERT_TRUE(withoutKeyring());
    // A secret service that takes every call and answers none (a keyring waiting for a
    // password prompt nobody sees).
    GErrorPtr error;
    // This second connection plays the secret service. The message bus flag makes GDBus register
    // with the bus, without which it could not claim a name.
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        KeyringEnvironment::keyring->busAddress().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, outParam(error)));
    ASSERT_TRUE(connection) << (error ? error->message : "");
    // Static because the handler below is a plain C callback and cannot capture a local. Keeping
    // the invocations without replying is what leaves the caller waiting.
    static std::vector<GObjectPtr<GDBusMethodInvocation>> unanswered;
    static const GDBusInterfaceVTable silent = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, GDBusMethodInvocation* invocation, gpointer) {
            unanswered.push_back(GObjectPtr<GDBusMethodInvocation>::adopt(invocation));
        },
        nullptr, nullptr, { nullptr } };
    std::unique_ptr<GDBusNodeInfo, CFree<g_dbus_node_info_unref>> node(g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Secret.Service'>"
        "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
        "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
        "<method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
        "</interface></node>",
        outParam(error)));
    ASSERT_TRUE(node) << (error ? error->message : "");
    // The object is registered before the name is claimed, so a call that arrives as soon as the
    // name exists already finds its handler.
    const guint registration = g_dbus_connection_register_object(
        connection.get(), "/org/freedesktop/secrets", node->interfaces[0], &silent, nullptr, nullptr, outParam(error));
    ASSERT_GT(registration, 0u) << (error ? error->message : "");
    GVariantPtr owned(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, outParam(error)));
    ASSERT_TRUE(owned) << (error ? error->message : "");

    // The limits are nested: the store gives up after 800 ms, the test demands an answer within 5
    // s, and await stops at 10 s. The answer therefore has to come from the store's own timeout.
    LibsecretStore secrets(std::chrono::milliseconds(800));
    const auto started = std::chrono::steady_clock::now();
    auto found = lookup(secrets, key("a"), std::chrono::seconds(10));
    ASSERT_TRUE(found.has_value()) << "the lookup never answered";
    ASSERT_FALSE(found->ok());
    EXPECT_EQ(found->error().message, "The desktop's secret store did not answer in time (it may be locked and waiting for a password).");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Shows that a call did reach the silent service, so the error was not an early refusal.
    EXPECT_FALSE(unanswered.empty());

    g_dbus_connection_unregister_object(connection.get(), registration);
    // The static list would otherwise keep the invocations, and the connection they refer to,
    // beyond this test.
    unanswered.clear();
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}
