// Server trust modes, pinned certificates and client certificates, against HTTPS servers on
// loopback whose certificates the tests make at run time.
#include "HttpPluginHarness.h"
#include "LoopbackServer.h"
#include "TestPki.h"

#include "base/Base64.h"
#include "base/LogCapture.h"
#include "core/TSRPluginResult.h"
#include "plugins/http/ClientCredential.h"
#include "plugins/http/PinnedCertificates.h"
#include "plugins/http/SecurityPolicy.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

constexpr int OK = TSRCommandStatus_OK;
constexpr int ERROR = TSRCommandStatus_ERROR;

// A bundle whose www/certificates holds the given certificates.
class PinnedBundle {
public:
    // Writes each certificate as DER to pin1.cer, pin2.cer and so on, in list order. The
    // identities are read only while the constructor runs, so the pointers need not outlive it; an
    // empty list leaves a folder with no pins.
    explicit PinnedBundle(const std::vector<const TestIdentity*>& certificates)
    {
        static int counter = 0;
        // The process id keeps test processes running side by side apart, and the counter keeps
        // bundles within one process apart. AgainstRealServers holds two bundles at once, so the
        // process id alone would make them share a folder.
        m_directory = std::filesystem::temp_directory_path()
            / ("tsr-http-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        const auto folder = m_directory / "www" / "certificates";
        std::filesystem::create_directories(folder);
        int index = 0;
        for (const auto* certificate : certificates) {
            const auto der = certificate->der();
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement. Binary mode stops newline translation from altering DER bytes on
            // platforms that do it.
            std::ofstream(folder / ("pin" + std::to_string(++index) + ".cer"), std::ios::binary)
                .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
        }
        // Not a pin: only "*.cer" files count.
        std::ofstream(folder / "readme.txt") << "not a certificate";
    }
    // Uses the error_code overload so that a failed removal cannot throw out of the destructor;
    // the folder is then simply left behind.
    ~PinnedBundle()
    {
        std::error_code error;
        std::filesystem::remove_all(m_directory, error);
    }
    const std::filesystem::path& path() const { return m_directory; }

private:
    std::filesystem::path m_directory;
};

// Starts a server that presents the identity as its leaf, with the given certificates sent along
// after it; a self-signed identity takes an empty list. Routes go in before start(), so no request
// can arrive ahead of them. Both arguments hold pointers, which the tests take from the shared
// TestPki.
std::unique_ptr<LoopbackServer> httpsServer(const TestIdentity& identity, std::vector<const TestIdentity*> chain)
{
    auto server = std::make_unique<LoopbackServer>(LoopbackServer::Kind::Https, &identity, std::move(chain));
    server->installStandardRoutes();
    server->start();
    return server;
}

} // namespace

// Feeds DER chains straight to evaluateServerTrust, with no sockets involved, so a failure here
// points at the policy itself rather than at the transport. Chains are listed leaf first.
TEST(HttpSecurityPolicy, EvaluatesChainsDirectly)
{
    auto& pki = TestPki::shared();
    const std::vector<Bytes> good = { pki.server->der(), pki.intermediate->der() };
    const std::vector<Bytes> leafOnly = { pki.server->der() };
    const std::vector<Bytes> wrongHost = { pki.wrongHost->der(), pki.intermediate->der() };
    const std::vector<Bytes> selfSigned = { pki.selfSigned->der() };

    // Builds a policy from a pinning mode, two flags and a pin list. The flags are independent:
    // one governs invalid chains, the other the host name check, so both must be relaxed to get
    // "nocheck".
    auto policy = [](SSLPinningMode mode, bool allowInvalid, bool validateDomain, std::vector<Bytes> pins) {
        auto made = std::make_shared<SecurityPolicy>(mode, PinnedCertificates::fromDer(std::move(pins)));
        made->setAllowInvalidCertificates(allowInvalid);
        made->setValidatesDomainName(validateDomain);
        return made;
    };
    // No pin or root is handed to this policy, yet it has to accept the good chain, so the test
    // root must already count as a system root when this test runs.
    const auto standard = policy(SSLPinningMode::None, false, true, {});
    const auto nocheck = policy(SSLPinningMode::None, true, false, {});
    // The good chain holds just the server and intermediate certificates. Accepting this pin
    // therefore requires matching against the path built up to the root, not merely against the
    // certificates the server sent.
    const auto pinnedRoot = policy(SSLPinningMode::Certificate, false, true, { pki.root->der() });
    const auto pinnedLeaf = policy(SSLPinningMode::Certificate, false, true, { pki.server->der() });
    const auto pinnedStranger = policy(SSLPinningMode::Certificate, false, true, { pki.strangerRoot->der() });
    // This pin matches the presented certificate exactly, and the case still expects a refusal:
    // pinning is an extra condition on top of system trust, not a replacement for it.
    const auto pinnedSelf = policy(SSLPinningMode::Certificate, false, true, { pki.selfSigned->der() });

    // Each row differs from an accepted one in as little as possible, so a failure names its
    // cause. For example, pinnedRoot accepts the good chain but refuses wrongHost, which runs
    // through the same intermediate, leaving the host name as the reason.
    struct Case {
        const char* name;
        std::shared_ptr<SecurityPolicy> policy;
        std::vector<Bytes> chain;
        std::string host;
        bool accepted;
    } cases[] = {
        { "system trusts the chain", standard, good, "localhost", true },
        { "IP address in the certificate", standard, good, "127.0.0.1", true },
        { "intermediate missing", standard, leafOnly, "localhost", false },
        { "host mismatch", standard, wrongHost, "localhost", false },
        { "self-signed", standard, selfSigned, "localhost", false },
        { "nocheck takes anything", nocheck, wrongHost, "localhost", true },
        { "nocheck takes self-signed", nocheck, selfSigned, "elsewhere", true },
        { "pinned root", pinnedRoot, good, "localhost", true },
        { "pinned leaf", pinnedLeaf, good, "localhost", true },
        { "pinned but not in the chain", pinnedStranger, good, "localhost", false },
        { "pinned self-signed is still not system-trusted", pinnedSelf, selfSigned, "localhost", false },
        { "pinned still checks the host", pinnedRoot, wrongHost, "localhost", false },
        { "empty chain", standard, {}, "localhost", false },
        { "garbage", nocheck, { Bytes { 1, 2, 3 } }, "localhost", true },
        { "garbage under a real policy", standard, { Bytes { 1, 2, 3 } }, "localhost", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.policy->evaluateServerTrust(c.chain, c.host), c.accepted) << c.name;
}

// Runs the modes through the plugin commands and real TLS handshakes. A trust refusal surfaces as
// status -2 with an error string, while an accepted server gives 200 and the body of /text.
TEST(HttpTrustModes, AgainstRealServers)
{
    auto& pki = TestPki::shared();
    auto trusted = httpsServer(*pki.server, { pki.intermediate.get() });
    auto selfSigned = httpsServer(*pki.selfSigned, {});
    auto wrongHost = httpsServer(*pki.wrongHost, { pki.intermediate.get() });
    // Both the self-signed certificate and the root are pinned, so the "pinned" refusals below
    // cannot be put down to a missing pin: one server fails system trust and the other fails the
    // host check.
    PinnedBundle pins({ pki.selfSigned.get(), pki.root.get() });
    PinnedBundle strangerPins({ pki.strangerRoot.get() });

    // A null bundle becomes an empty path for the modes that use no pins. The rows borrow pointers
    // to the servers and bundles above, which live until the test ends.
    struct Case {
        const char* mode;
        const std::filesystem::path* bundle;
        LoopbackServer* server;
        std::string host;
        int expectedStatus;
    } cases[] = {
        { "default", nullptr, trusted.get(), "localhost", 200 },
        { "default", nullptr, trusted.get(), "127.0.0.1", 200 },
        { "default", nullptr, selfSigned.get(), "localhost", -2 },
        { "default", nullptr, wrongHost.get(), "localhost", -2 },
        { "legacy", nullptr, trusted.get(), "localhost", 200 },
        { "legacy", nullptr, selfSigned.get(), "localhost", -2 },
        { "nocheck", nullptr, selfSigned.get(), "localhost", 200 },
        { "nocheck", nullptr, wrongHost.get(), "localhost", 200 },
        { "pinned", &pins.path(), trusted.get(), "localhost", 200 },
        { "pinned", &pins.path(), selfSigned.get(), "localhost", -2 },
        { "pinned", &pins.path(), wrongHost.get(), "localhost", -2 },
        { "pinned", &strangerPins.path(), trusted.get(), "localhost", -2 },
    };
    int id = 0;
    for (const auto& c : cases) {
        // A fresh harness per row keeps the mode, the pins and any open connection of one row from
        // deciding the next.
        HttpPluginHarness harness(c.bundle ? *c.bundle : std::filesystem::path());
        const auto set = harness.run("setServerTrustMode", Value::array({ c.mode }));
        EXPECT_EQ(set.status, OK);
        EXPECT_TRUE(set.message.is_null());
        const auto result = harness.run("get", HttpPluginHarness::getArgs(c.server->url("/text", c.host), ++id));
        EXPECT_EQ(result.message["status"], c.expectedStatus) << c.mode << " " << c.host << " " << result.message.dump();
        if (c.expectedStatus == 200)
            EXPECT_EQ(result.message["data"], "hello") << c.mode;
        else
            EXPECT_TRUE(result.message["error"].is_string()) << c.mode;
    }
}

// One harness serves the whole sequence, because the test is about state carried between requests.
// The first request, made before any mode is set, shows that the initial mode is strict.
TEST(HttpTrustModes, ChangesApplyToLaterRequestsAndUnknownModesChangeNothing)
{
    auto& pki = TestPki::shared();
    auto selfSigned = httpsServer(*pki.selfSigned, {});
    HttpPluginHarness harness;
    const std::string url = selfSigned->url("/text", "localhost");
    EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(url, 1)).message["status"], -2);
    harness.run("setServerTrustMode", Value::array({ "nocheck" }));
    EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(url, 2)).message["status"], 200);
    // An unknown mode answers OK and keeps "nocheck".
    EXPECT_EQ(harness.run("setServerTrustMode", Value::array({ "bogus" })).status, OK);
    EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(url, 3)).message["status"], 200);
    // The connection accepted under "nocheck" is not reused once the mode is strict again.
    harness.run("setServerTrustMode", Value::array({ "default" }));
    EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(url, 4)).message["status"], -2);
}

TEST(HttpTrustModes, UploadsUseTheSystemEvaluationWhateverTheMode)
{
    auto& pki = TestPki::shared();
    auto selfSigned = httpsServer(*pki.selfSigned, {});
    HttpPluginHarness harness;
    harness.run("setServerTrustMode", Value::array({ "nocheck" }));
    // A get to such a server succeeds under "nocheck", as the tests above show, so the -2 expected
    // here can come only from uploads ignoring the mode.
    const Value args = Value::array({ selfSigned->url("/upload", "localhost"), Value::object(), Value::array(), Value::array(), 10, 10, true, "text", 1 });
    const auto result = harness.run("uploadFiles", args);
    EXPECT_EQ(result.status, ERROR);
    EXPECT_EQ(result.message["status"], -2);
}

// Walks one harness through no identity, a good one, several failed changes and back to none. A
// request after each stage checks what the server really sees, and the order matters because each
// stage relies on the identity left by the one before.
TEST(HttpClientCertificates, BufferModeNoneAndErrors)
{
    auto& pki = TestPki::shared();
    LoopbackServer server(LoopbackServer::Kind::HttpsRequiringClientCertificate, pki.server.get(), { pki.intermediate.get() },
        pki.clientRoot.get());
    server.installStandardRoutes();
    server.start();
    HttpPluginHarness harness;
    // Capture begins before the pass phrase or PKCS#12 data is used, so the check at the end
    // covers every command, including the failing ones.
    LogCapture log;
    const std::string url = server.url("/client", "localhost");
    const std::string passphrase = "correct horse";
    const Bytes pkcs12 = makePkcs12(*pki.client, { pki.clientRoot.get() }, passphrase);
    // Binary arguments reach the plugin as an object tagged "ArrayBuffer" whose data is base64
    // text.
    const Value pkcs12Argument = { { "TSRType", "ArrayBuffer" }, { "data", base64::encode(pkcs12) } };

    // No identity: the server refuses the connection.
    const auto refused = harness.run("get", HttpPluginHarness::getArgs(url, 1));
    EXPECT_EQ(refused.status, ERROR);
    // Just a negative status is required, not an exact code, since here it is the server that
    // turns the client away.
    EXPECT_LT(refused.message["status"].get<int>(), 0) << refused.message.dump();

    const auto set = harness.run("setClientAuthMode", Value::array({ "buffer", nullptr, pkcs12Argument, passphrase }));
    EXPECT_EQ(set.status, OK);
    // ASSERT rather than EXPECT, because the next line dereferences the credential. The chain
    // length of 1 counts the added clientRoot and leaves out the client's own certificate.
    ASSERT_TRUE(harness.plugin().x509Credential());
    EXPECT_EQ(harness.plugin().x509Credential()->chainLength(), 1u);
    const auto accepted = harness.run("get", HttpPluginHarness::getArgs(url, 2));
    ASSERT_EQ(accepted.status, OK) << accepted.message.dump();
    EXPECT_EQ(accepted.message["data"], "/CN=Test Client");

    // A wrong pass phrase fails without a message and keeps the identity in force.
    const auto wrong = harness.run("setClientAuthMode", Value::array({ "buffer", nullptr, pkcs12Argument, "wrong" }));
    EXPECT_EQ(wrong.status, ERROR);
    EXPECT_TRUE(wrong.message.is_null());
    // The pass phrase is right this time, so the failure has to come from data too short to be a
    // PKCS#12 bundle. Request 3 then proves that neither failed import displaced the working
    // identity.
    const auto garbage = harness.run("setClientAuthMode",
        Value::array({ "buffer", nullptr, Value { { "TSRType", "ArrayBuffer" }, { "data", "AAEC" } }, passphrase }));
    EXPECT_EQ(garbage.status, ERROR);
    EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(url, 3)).message["data"], "/CN=Test Client");

    const auto system = harness.run("setClientAuthMode", Value::array({ "systemstore", "alias" }));
    EXPECT_EQ(system.status, ERROR);
    EXPECT_EQ(system.message, "mode 'systemstore' is not supported on iOS");
    const auto unknown = harness.run("setClientAuthMode", Value::array({ "keychain" }));
    EXPECT_EQ(unknown.status, ERROR);
    EXPECT_NE(unknown.message.get<std::string>().find("'keychain'"), std::string::npos);
    // Refused modes must leave the credential in place too; "none" is the one mode here that
    // clears it.
    EXPECT_TRUE(harness.plugin().x509Credential());

    EXPECT_EQ(harness.run("setClientAuthMode", Value::array({ "none" })).status, OK);
    EXPECT_FALSE(harness.plugin().x509Credential());
    // Request 3 succeeded on the same URL, so a refusal now also shows that a connection
    // authenticated with the old identity is not used again.
    EXPECT_LT(harness.run("get", HttpPluginHarness::getArgs(url, 4)).message["status"].get<int>(), 0);

    // Nothing about the identity reaches the log.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(passphrase), std::string::npos) << line;
        // The first 24 base64 characters stand for the first 18 bytes of the bundle. Searching for
        // this prefix also catches a log line that cut the data short.
        EXPECT_EQ(line.find(base64::encode(pkcs12).substr(0, 24)), std::string::npos) << line;
    }
}

// Calls the importer without the plugin. Every failure must come back as an empty result rather
// than an exception: a wrong pass phrase, malformed bytes, and empty input with no pass phrase at
// all.
TEST(HttpClientCertificates, ImportReadsKeyCertificateAndChain)
{
    auto& pki = TestPki::shared();
    const Bytes bundle = makePkcs12(*pki.client, { pki.clientRoot.get() }, "pw");
    auto credential = ClientCredential::importPkcs12(bundle, std::string("pw"));
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->subject(), "/CN=Test Client");
    EXPECT_EQ(credential->chainLength(), 1u);
    EXPECT_FALSE(ClientCredential::importPkcs12(bundle, std::string("nope")));
    EXPECT_FALSE(ClientCredential::importPkcs12(Bytes { 0x30, 0x03, 0x02, 0x01, 0x03 }, std::string("pw")));
    EXPECT_FALSE(ClientCredential::importPkcs12({}, std::nullopt));
}
