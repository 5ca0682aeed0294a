// The alternate engine in a real page: the lumen origin, its asset handler, audio from the
// page scheme, and snapshot switching kept across launches until a new application version.

#include "E2EHarness.h"

#include <algorithm>
#include <dlfcn.h>
#include <fstream>
#include <iostream>

namespace tsr::e2e {

namespace fs = std::filesystem;

namespace {

// Compares whole lines, so a path that merely starts with the expected one does not count.
bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    // Replaces what the file held. The temporary stream is closed at the end of the statement, so
    // the content is written out before a program started afterwards reads it.
    std::ofstream(path, std::ios::binary) << content;
}

// Writes a one-second VP8 video of 64 by 48 pixels with the GStreamer libraries that the
// web view plays media with. False when those libraries or their elements are missing.
bool writeTestVideo(const fs::path& file)
{
    void* library = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    using InitCheck = int (*)(int*, char***, void**);
    using ParseLaunch = void* (*)(const char*, void**);
    using SetState = int (*)(void*, int);
    using GetBus = void* (*)(void*);
    using TimedPop = void* (*)(void*, std::uint64_t, int);
    using Unref = void (*)(void*);
    auto initCheck = reinterpret_cast<InitCheck>(dlsym(library, "gst_init_check"));
    auto parseLaunch = reinterpret_cast<ParseLaunch>(dlsym(library, "gst_parse_launch"));
    auto setState = reinterpret_cast<SetState>(dlsym(library, "gst_element_set_state"));
    auto getBus = reinterpret_cast<GetBus>(dlsym(library, "gst_element_get_bus"));
    auto timedPop = reinterpret_cast<TimedPop>(dlsym(library, "gst_bus_timed_pop_filtered"));
    auto objectUnref = reinterpret_cast<Unref>(dlsym(library, "gst_object_unref"));
    auto messageUnref = reinterpret_cast<Unref>(dlsym(library, "gst_mini_object_unref"));
    // The order matters: initCheck is called last, after every pointer, its own included, is known
    // not to be null.
    if (!initCheck || !parseLaunch || !setState || !getBus || !timedPop || !objectUnref || !messageUnref
        || !initCheck(nullptr, nullptr, nullptr))
        return false;
    // 15 frames at 15 frames a second make the one second of video. The quotes keep a path with
    // spaces in one piece when GStreamer parses the description.
    const std::string description = "videotestsrc num-buffers=15 ! video/x-raw,width=64,height=48,framerate=15/1 "
                                    "! vp8enc ! webmmux ! filesink location=\""
        + file.string() + "\"";
    void* pipeline = parseLaunch(description.c_str(), nullptr);
    if (!pipeline)
        return false;
    // GStreamer's enum values are spelled out because its headers are not included. Its timeouts
    // count nanoseconds, so 10'000'000'000 is ten seconds.
    constexpr int kNull = 1;
    constexpr int kPlaying = 4;
    constexpr int kEndOfStream = 1;
    constexpr std::uint64_t kTenSeconds = 10'000'000'000ULL;
    setState(pipeline, kPlaying);
    void* bus = getBus(pipeline);
    // Only the end of the stream is waited for; an error shows as no message in time.
    void* message = timedPop(bus, kTenSeconds, kEndOfStream);
    if (message)
        messageUnref(message);
    objectUnref(bus);
    // An element must be back in the null state before its last reference goes. This also makes
    // the file sink close the file, so its size is read only after that.
    setState(pipeline, kNull);
    objectUnref(pipeline);
    std::error_code error;
    return message && fs::file_size(file, error) > 0;
}

} // namespace

// All three launches share one workspace, so what one launch stores is there for the next. Their
// order is therefore part of the test.
TEST(E2EAltEngine, OriginAssetsMediaAndSnapshotsAcrossLaunches)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("alt-engine");
    const fs::path www = bundle / "www";
    const fs::path snapshot
        = workspace.root() / "data/org.tessara.e2e.altengine/Library/NoCloud/lumen_built_snapshots/snap1";
    fs::create_directories(snapshot);
    fs::copy(bundle / "snapshot", snapshot, fs::copy_options::recursive);
    // The snapshot gets its own copies of the two scripts and of the tone, which is stored under
    // another name. copy_file creates no folders and throws when the target exists, so the folders
    // come first and the bundle's snapshot folder must not already hold these files.
    fs::create_directories(snapshot / "js");
    fs::copy_file(www / "js/tessara.js", snapshot / "js/tessara.js");
    fs::copy_file(www / "js/e2e.js", snapshot / "js/e2e.js");
    fs::create_directories(snapshot / "media");
    fs::copy_file(www / "media/tone.wav", snapshot / "media/snap.wav");
    // The snapshot's absolute path depends on the workspace, so it is left in a file among the
    // page's own files. This has to happen before the first launch.
    writeFile(www / "snapshot-path.txt", snapshot.string());
    const bool video = writeTestVideo(www / "media/clip.webm");
    if (!video)
        std::cout << "No video could be written here; the page plays audio only.\n";

    // First launch: the bundle's page passes its checks, switches to the snapshot and the
    // snapshot keeps itself.
    const HostRun first = runHost(workspace, bundle);
    expectPagePassed(first, 3);
    const auto firstLines = first.console();
    EXPECT_TRUE(hasLine(firstLines, "STEP bundle base=" + www.string())) << first.transcript();
    EXPECT_TRUE(hasLine(firstLines, "STEP switching to " + snapshot.string())) << first.transcript();
    EXPECT_TRUE(hasLine(firstLines, "STEP snapshot base=" + snapshot.string())) << first.transcript();
    EXPECT_TRUE(hasLine(firstLines, "STEP persisted")) << first.transcript();
    EXPECT_EQ(hasLine(firstLines, "STEP video played"), video) << first.transcript();
    // Two pages report within this one launch, the bundle's and then the snapshot's, and both must
    // be free of failures. The comma in the searched text matters: "DONE 5 passed, 10 failed" does
    // not contain ", 0 failed".
    EXPECT_EQ(std::count_if(firstLines.begin(), firstLines.end(), [](const std::string& line) {
        return line.rfind("DONE ", 0) == 0 && line.find(", 0 failed") != std::string::npos;
    }), 2) << first.transcript();
    EXPECT_EQ(first.countLog("Using Lumen WKWebView"), 1) << first.transcript();

    // Second launch: straight into the snapshot.
    const HostRun second = runHost(workspace, bundle);
    expectPagePassed(second, 3);
    const auto secondLines = second.console();
    EXPECT_TRUE(hasLine(secondLines, "STEP snapshot base=" + snapshot.string())) << second.transcript();
    EXPECT_TRUE(hasLine(secondLines, "STEP relaunched into the snapshot, phase persisted")) << second.transcript();
    // Exactly one page load shows that the bundle's page was not loaded first and then left for
    // the snapshot.
    EXPECT_EQ(second.countLogPrefix("TestProbe: page loaded "), 1) << second.transcript();

    // A new application version starts from the bundle again.
    {
        std::ifstream in(bundle / "Info.plist");
        std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "<string>1</string>";
        // Changes the first match only. The plist must contain this text: otherwise find gives
        // npos and replace throws std::out_of_range, which fails the test. The snapshot and the
        // stored data stay untouched, so the changed plist is all that sets the third launch
        // apart.
        plist.replace(plist.find(from), from.size(), "<string>2</string>");
        writeFile(bundle / "Info.plist", plist);
    }
    const HostRun third = runHost(workspace, bundle);
    expectPagePassed(third, 7);
    const auto thirdLines = third.console();
    EXPECT_TRUE(hasLine(thirdLines, "STEP bundle base=" + www.string())) << third.transcript();
    // The snapshot still exists at this point, yet the page must stay on the bundle and not switch
    // again.
    EXPECT_FALSE(hasLine(thirdLines, "STEP switching to " + snapshot.string())) << third.transcript();
}

} // namespace tsr::e2e
