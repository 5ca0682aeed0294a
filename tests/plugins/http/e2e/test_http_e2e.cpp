// The HTTP plugin end to end: a real WebKitGTK page in the real program calls it through
// js/http.js and the bridge, against HTTP and HTTPS servers on loopback started here.
#include "E2EHarness.h"
#include "LoopbackServer.h"
#include "RawCaptureServer.h"
#include "TestPki.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tsr;
using namespace tsr::e2e;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// Copies the HTTP bundle into the workspace with the page scripts it loads, and writes its
// setup.js.
fs::path prepareBundle(E2EWorkspace& workspace, const std::string& setup)
{
    // Existing files are overwritten, so preparing the same workspace twice works.
    const fs::path source = sourceDirectory() / "tests/plugins/http/e2e/bundle";
    const fs::path target = workspace.root() / "bundles" / "http";
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    // The scripts come from the source tree, so the page runs the current ones, gathered in one
    // folder under the names on the right.
    for (const auto& [from, to] : std::vector<std::pair<fs::path, std::string>> {
             { sourceDirectory() / "js/tessara.js", "tessara.js" },
             { sourceDirectory() / "js/http.js", "http.js" },
             { sourceDirectory() / "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // return.
    std::ofstream(target / "www/setup.js") << setup;
    return target;
}

std::string readFile(const fs::path& path)
{
    // Binary mode keeps every byte as it is. A file that cannot be opened reads as empty, which
    // fails the comparison in the test instead of throwing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(HttpEndToEnd, MainPathsFromARealPage)
{
    auto& pki = TestPki::shared();
    LoopbackServer plain;
    plain.installStandardRoutes();
    plain.start();
    // The intermediate is sent along because a client that trusts only the root needs it to
    // complete the chain.
    LoopbackServer trusted(LoopbackServer::Kind::Https, pki.server.get(), { pki.intermediate.get() });
    trusted.installStandardRoutes();
    trusted.start();
    LoopbackServer selfSigned(LoopbackServer::Kind::Https, pki.selfSigned.get(), {});
    selfSigned.installStandardRoutes();
    selfSigned.start();
    // This one serves from its constructor on and needs no start call.
    RawCaptureServer load;

    E2EWorkspace workspace;
    const fs::path upload = workspace.root() / "upload.txt";
    std::ofstream(upload) << "uploaded from disk";
    // The test does not create these two folders itself.
    const fs::path download = workspace.root() / "downloads" / "nested" / "data.bin";
    // The ports are known only at run time, so the page gets its addresses and paths through a
    // global object in setup.js.
    const std::string setup = "window.HTTP_E2E = { http: '" + plain.url("") + "', https: '" + trusted.url("", "localhost")
        + "', selfSigned: '" + selfSigned.url("", "localhost") + "', refused: 'http://127.0.0.1:" + std::to_string(closedLoopbackPort())
        + "', load: '" + load.url("") + "', uploadFile: 'file://"
        + upload.string() + "', downloadPath: '" + download.string() + "' };\n";
    const fs::path bundle = prepareBundle(workspace, setup);

    HostRunOptions options;
    // Passes on the trust settings that TestPki made, so the trusted server's chain ends at a
    // known root while the self-signed one stays unknown.
    options.environment["SSL_CERT_FILE"] = pki.anchorsFile().string();
    options.environment["SSL_CERT_DIR"] = pki.emptyDirectory().string();
    options.quitAfterSeconds = 120;
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 10);

    // Byte i is i % 251. As 251 is a prime, the pattern does not line up with power-of-two blocks:
    // byte 4096 is 80, not 0, so a misplaced block shows.
    std::string expected(100000, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i % 251);
    EXPECT_EQ(readFile(download), expected);
    // The capture server stores one entry per connection it accepts and closes each after its
    // answer, so a lost or repeated request changes this count.
    EXPECT_EQ(load.requests().size(), 200u);
    // No temporary download file is left beside the target.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(download.parent_path()))
        ++entries;
    // The one entry is data.bin itself.
    EXPECT_EQ(entries, 1u);
}
