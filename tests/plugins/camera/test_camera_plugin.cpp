// The camera plugin through the real bridge with fakes of its windows and services.
#include "../file/FileTestSupport.h"
#include "CameraTestPictures.h"
#include "plugins/camera/CameraCapture.h"
#include "plugins/camera/LibraryPicker.h"
#include "plugins/camera/LocationSource.h"
#include "plugins/camera/PermissionAlert.h"
#include "plugins/camera/TSRCamera.h"
#include "base/Base64.h"
#include "base/Log.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace tsr::testing {

namespace fs = std::filesystem;

namespace {

// Answers within the call itself, with whatever access and outcome the test has set, and records
// each request. An unset outcome gives a default CaptureOutcome, which the plugin answers like a
// cancelled capture.
struct FakeCapture final : CameraCapture {
    CameraAccess access = CameraAccess::Granted;
    std::optional<CaptureOutcome> outcome;
    std::vector<long long> directions;
    int accessRequests = 0;
    void requestAccess(CompletionHandler<void(CameraAccess)> completion) override
    {
        ++accessRequests;
        completion(access);
    }
    void capture(long long direction, CompletionHandler<void(CaptureOutcome)> completion) override
    {
        directions.push_back(direction);
        // Works on a copy, so the stored outcome can serve several pictures while each one gets
        // its own time.
        CaptureOutcome answer = outcome.value_or(CaptureOutcome {});
        answer.taken = std::chrono::system_clock::now();
        completion(answer);
    }
    void dismiss() override { }
};

// Returns the prepared choice at once and keeps the media type and starting folder it was given.
// An empty choice stands for a cancelled chooser.
struct FakePicker final : LibraryPicker {
    std::optional<fs::path> choice;
    std::vector<long long> mediaTypes;
    std::vector<fs::path> folders;
    void pick(long long mediaType, const fs::path& folder, CompletionHandler<void(std::optional<fs::path>)> completion) override
    {
        mediaTypes.push_back(mediaType);
        folders.push_back(folder);
        completion(choice);
    }
    void dismiss() override { }
};

struct FakeAlert final : PermissionAlert {
    Choice choice = Choice::OK;
    // Each pair holds the title first and the message second.
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<Subject> settingsOpened;
    void present(const std::string& title, const std::string& message, CompletionHandler<void(Choice)> completion) override
    {
        shown.emplace_back(title, message);
        completion(choice);
    }
    void openPrivacySettings(Subject subject) override { settingsOpened.push_back(subject); }
};

// An empty location stands for a position that could not be found. The request count lets a test
// prove that no position was asked for.
struct FakeLocation final : LocationSource {
    std::optional<picture::GeoLocation> location;
    int requests = 0;
    void requestLocation(CompletionHandler<void(std::optional<picture::GeoLocation>)> completion) override
    {
        ++requests;
        completion(location);
    }
};

// Builds the twelve positional arguments of takePicture with null wherever the test has no
// opinion, and null selects the default. For example { { 2, 0 } } sets only the source type, to
// the photo library. Indices must stay between 0 and 11.
Value pictureArguments(std::initializer_list<std::pair<int, Value>> set)
{
    Value arguments = Value::array();
    for (int i = 0; i < 12; ++i)
        arguments.push_back(nullptr);
    for (const auto& [index, value] : set)
        arguments[static_cast<std::size_t>(index)] = value;
    return arguments;
}

fs::path pathOfFileURL(const std::string& url)
{
    EXPECT_TRUE(url.starts_with("file://")) << url;
    return url.substr(std::string("file://").size());
}

Bytes readBytes(const fs::path& path)
{
    const std::string text = readFile(path);
    return Bytes(text.begin(), text.end());
}

// Runs the real plugin behind the real message bridge, with its windows and services replaced by
// four fakes. Tests set the fakes up, send a command through camera() and then look at the answer
// and at what the fakes recorded.
class CameraPluginTest : public FileHostFixture {
public:
    void SetUp() override
    {
        // The base set-up has to come first, since the lines below use its host.
        FileHostFixture::SetUp();
        TSRPluginFactory::shared().registerClass<TSRCamera>("TSRCamera");
        host->registry().pluginsMap()["camera"] = "TSRCamera";
        auto& presenters = host->mutablePresenters();
        // The providers hand out the fixture's own fakes, so a change a test makes to a fake
        // between two commands reaches the plugin.
        presenters.provide<CameraCapture>([this](const TSRPresenterContext&) { return capture; });
        presenters.provide<LibraryPicker>([this](const TSRPresenterContext&) { return picker; });
        presenters.provide<PermissionAlert>([this](const TSRPresenterContext&) { return alert; });
        presenters.provide<LocationSource>([this](const TSRPresenterContext&) { return location; });
        // By default a capture succeeds with a 64 by 48 picture; tests that need another result
        // replace the outcome.
        capture->outcome = CaptureOutcome { CaptureOutcome::Kind::Captured, quadrantPicture(64, 48), {}, {} };
        m_previousSink = setLogSink([this](std::string_view line) { logs.emplace_back(line); });
    }
    void TearDown() override
    {
        // The sink writes into this fixture's logs, so it must be gone before the fixture is
        // destroyed. Restoring it first also keeps the messages of the base teardown out of logs.
        setLogSink(m_previousSink);
        FileHostFixture::TearDown();
    }

    // Sends one command and runs the dispatcher until a script carrying its callback id turns up,
    // for at most 20 seconds. On a timeout the failure is recorded and a default Answer is
    // returned, so the calling test carries on.
    Answer camera(const std::string& action, Value arguments = Value::array())
    {
        // A fresh id for each call keeps a late answer to an earlier command from being taken for
        // this one.
        const std::string callbackId = "Camera" + std::to_string(++m_next);
        host->postMessage(commandArray(callbackId, "Camera", action, std::move(arguments)));
        std::optional<Answer> answer;
        testDispatcher().runUntil(
            [&] {
                // The whole list is scanned on each pass, because scripts that are no callback, or
                // that answer another id, may stand before the wanted one.
                for (const auto& script : host->engine().scripts()) {
                    auto parsed = parseCallbackScript(script);
                    if (parsed && parsed->callbackId == callbackId) {
                        answer = std::move(parsed);
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        host->engine().answerAllWithNull();
        // Leaves the list empty, so the next command does not search through old scripts.
        host->engine().clearScripts();
        if (!answer)
            ADD_FAILURE() << "no answer to " << action;
        return answer.value_or(Answer {});
    }

    // Gives null if the registered instance is not a TSRCamera, for instance when the mapping made
    // in SetUp is missing.
    std::shared_ptr<TSRCamera> plugin() { return std::dynamic_pointer_cast<TSRCamera>(host->registry().getCommandInstance("Camera")); }
    fs::path pictures() const { return base / "pictures"; }

    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<FakeAlert> alert = std::make_shared<FakeAlert>();
    std::shared_ptr<FakeLocation> location = std::make_shared<FakeLocation>();
    std::vector<std::string> logs;

private:
    int m_next = 0;
    LogSink m_previousSink;
};

} // namespace

// Checks how the positional arguments become options, without a host: first no arguments at all,
// then all twelve, then a short and partly odd list.
TEST(PictureOptions, ArgumentsAndDefaults)
{
    {
        const TSRInvokedUrlCommand none(Value::array(), "c", "Camera", "takePicture");
        const auto options = TSRPictureOptions::createFromTakePictureArguments(none);
        EXPECT_EQ(options.quality, 50);
        EXPECT_EQ(options.destinationType, TSRPictureDestinationTypeFileUri);
        EXPECT_EQ(options.sourceType, TSRPictureSourceTypeCamera);
        EXPECT_EQ(options.encodingType, TSRPictureEncodingTypeJPEG);
        EXPECT_EQ(options.mediaType, TSRPictureMediaTypePicture);
        EXPECT_EQ(options.cameraDirection, TSRCameraDirectionRear);
        EXPECT_EQ(options.targetSize, (picture::SizeF { 0, 0 }));
        EXPECT_FALSE(options.allowsEditing || options.correctOrientation || options.saveToPhotoAlbum || options.cropToSize);
        EXPECT_TRUE(options.popoverOptions.is_null());
    }
    {
        // The order is quality, destination, source, width, height, encoding, media type, editing,
        // orientation correction, saving to the album, popover options and camera direction. The
        // number 1 in the ninth place has to count as true.
        const TSRInvokedUrlCommand all(
            Value::parse(R"([80, 0, 0, 640.5, 480, 1, 2, true, 1, false, {"x": 3}, 1])"), "c", "Camera", "takePicture");
        const auto options = TSRPictureOptions::createFromTakePictureArguments(all);
        EXPECT_EQ(options.quality, 80);
        EXPECT_EQ(options.destinationType, TSRPictureDestinationTypeDataUrl);
        EXPECT_EQ(options.sourceType, TSRPictureSourceTypePhotoLibrary);
        EXPECT_EQ(options.targetSize, (picture::SizeF { 640.5, 480 }));
        EXPECT_EQ(options.encodingType, TSRPictureEncodingTypePNG);
        EXPECT_EQ(options.mediaType, TSRPictureMediaTypeAll);
        EXPECT_TRUE(options.allowsEditing && options.correctOrientation && !options.saveToPhotoAlbum);
        EXPECT_EQ(options.popoverOptions["x"], 3);
        EXPECT_EQ(options.cameraDirection, TSRCameraDirectionFront);
    }
    {
        // A width without a height leaves the size unchanged; text quality that is a number counts.
        const TSRInvokedUrlCommand partial(Value::parse(R"(["75", 2, 1, 100, null, 9])"), "c", "Camera", "takePicture");
        const auto options = TSRPictureOptions::createFromTakePictureArguments(partial);
        EXPECT_EQ(options.quality, 75);
        EXPECT_EQ(options.destinationType, 2) << "any destination but 0 is a file URL";
        EXPECT_EQ(options.targetSize, (picture::SizeF { 0, 0 }));
        // The unknown 9 is kept instead of being replaced by the default, so that the plugin can
        // refuse it and name the number in its message.
        EXPECT_EQ(options.encodingType, 9);
        EXPECT_FALSE(options.encodingIsKnown());
    }
}

// Takes two pictures in quick succession and checks their names, their permissions and their
// pixels.
TEST_F(CameraPluginTest, CameraPictureIsWrittenPrivatelyUnderAUniqueName)
{
    const Answer first = camera("takePicture");
    const Answer second = camera("takePicture");
    ASSERT_EQ(first.status, TSRCommandStatus_OK) << first.message;
    ASSERT_EQ(second.status, TSRCommandStatus_OK) << second.message;
    const fs::path a = pathOfFileURL(first.message.get<std::string>());
    const fs::path b = pathOfFileURL(second.message.get<std::string>());
    // Both usually fall within the same second, so the number in the name is not enough and the
    // optional suffix in the pattern below has to tell them apart.
    EXPECT_NE(a, b) << "two pictures in one second share a name";
    for (const auto& path : { a, b }) {
        EXPECT_EQ(path.parent_path(), temporary());
        EXPECT_THAT(path.filename().string(), ::testing::MatchesRegex("tsr_photo_[0-9]+(_[0-9]+)?\\.jpg"));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: only the owner may read
        // and write the picture.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
        DecodedImage image(readBytes(path));
        EXPECT_EQ(image.width(), 64);
        // RGBW is the layout of the unturned test picture, so another order would mean it had been
        // rotated or mirrored on the way.
        EXPECT_EQ(image.layout(), "RGBW");
    }
    struct stat directory {};
    ASSERT_EQ(::stat(temporary().c_str(), &directory), 0);
    // The directory is closed to other users as well, so they cannot even list the names.
    EXPECT_EQ(directory.st_mode & 0777, 0700u);
    // Each command opened the capture once, with the default direction 0 for the rear camera.
    EXPECT_EQ(capture->directions, (std::vector<long long> { 0, 0 }));
    EXPECT_FALSE(plugin()->hasPendingOperation());
}

TEST_F(CameraPluginTest, CameraDataUrlScaledAndFrontCamera)
{
    // Asks for a data URL (1 is 0), a 32 by 32 box (3 and 4), PNG (5 is 1) and the front camera
    // (11 is 1).
    const Answer answer = camera("takePicture", pictureArguments({ { 1, 0 }, { 3, 32 }, { 4, 32 }, { 5, 1 }, { 11, 1 } }));
    ASSERT_EQ(answer.status, TSRCommandStatus_OK);
    const std::string url = answer.message.get<std::string>();
    // Only the first 40 characters are printed on failure, not the whole encoded picture.
    ASSERT_TRUE(url.starts_with("data:image/png;base64,")) << url.substr(0, 40);
    auto bytes = base64::decode(url.substr(std::string("data:image/png;base64,").size()));
    ASSERT_TRUE(bytes);
    DecodedImage image(*bytes);
    EXPECT_EQ(image.width(), 32);
    // The picture fits into the box with its proportions kept: 64 by 48 is scaled by the smaller
    // of 32/64 and 32/48, which is 0.5, and gives 32 by 24.
    EXPECT_EQ(image.height(), 24);
    EXPECT_EQ(image.layout(), "RGBW");
    EXPECT_EQ(capture->directions, (std::vector<long long> { 1 }));
}

// Runs through the ways a request can end without a picture. Each must give the exact status and
// message and leave no operation pending, since a leftover one could get in the way of the next
// command.
TEST_F(CameraPluginTest, AnswersWhenThereIsNoPicture)
{
    struct Case {
        const char* what;
        // Called after the fakes are reset, so it needs to change only what makes its case
        // special.
        std::function<void(CameraPluginTest&)> arrange;
        Value arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        { "no camera", [](CameraPluginTest& t) { t.capture->access = CameraAccess::NoCamera; }, Value::array(), TSRCommandStatus_ERROR,
            "No camera available" },
        { "camera cancelled", [](CameraPluginTest& t) { t.capture->outcome = CaptureOutcome {}; }, Value::array(), TSRCommandStatus_ERROR,
            "No Image Selected" },
        { "camera taken away while open",
            [](CameraPluginTest& t) { t.capture->outcome = CaptureOutcome { CaptureOutcome::Kind::AccessLost, std::nullopt, {}, {} }; },
            Value::array(), TSRCommandStatus_ERROR, "has no access to camera" },
        { "camera failed",
            [](CameraPluginTest& t) { t.capture->outcome = CaptureOutcome { CaptureOutcome::Kind::Failed, std::nullopt, {}, "busy" }; },
            Value::array(), TSRCommandStatus_ERROR, "busy" },
        { "library cancelled", [](CameraPluginTest&) {}, pictureArguments({ { 2, 0 } }), TSRCommandStatus_ERROR, "No Image Selected" },
        { "unknown source", [](CameraPluginTest&) {}, pictureArguments({ { 2, 5 } }), TSRCommandStatus_ERROR, "No camera available" },
        { "encoding other than 0 or 1", [](CameraPluginTest&) {}, pictureArguments({ { 5, 3 } }), TSRCommandStatus_ERROR,
            "Unsupported encodingType 3: use 0 (JPEG) or 1 (PNG)." },
    };
    for (const auto& c : cases) {
        // Access and outcome are reset before each case, so the cases do not depend on their
        // order. The picker's choice is not set anywhere in this test, which is what makes the
        // library case a cancelled one.
        capture->access = CameraAccess::Granted;
        capture->outcome = CaptureOutcome { CaptureOutcome::Kind::Captured, quadrantPicture(8, 8), {}, {} };
        c.arrange(*this);
        const Answer answer = camera("takePicture", c.arguments);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.message, c.message) << c.what;
        EXPECT_FALSE(plugin()->hasPendingOperation()) << c.what;
    }
    // The log gathers lines over all cases: source type 1 comes from the missing camera, as the
    // camera is the default source, and 5 from the unknown source.
    EXPECT_THAT(logs, ::testing::Contains("Camera.getPicture: source type 1 not available."));
    EXPECT_THAT(logs, ::testing::Contains("Camera.getPicture: source type 5 not available."));
}

// Covers both refusals, of the camera and of the picture folder. Each shows an alert with its own
// text but gives the page the same error message.
TEST_F(CameraPluginTest, RefusedAccessShowsTheAlertAndSettingsOpensThePrivacySettings)
{
    host->bundle();
    capture->access = CameraAccess::Denied;
    alert->choice = PermissionAlert::Choice::Settings;
    Answer answer = camera("takePicture");
    EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answer.message, "has no access to camera");
    ASSERT_EQ(alert->shown.size(), 1u);
    EXPECT_EQ(alert->shown[0].second, "Access to the camera has been prohibited; please enable it in the Settings app to continue.");
    // Choosing "Settings" opens the camera's section exactly once.
    EXPECT_EQ(alert->settingsOpened, (std::vector { PermissionAlert::Subject::Camera }));
    EXPECT_TRUE(capture->directions.empty()) << "no capture window after a refusal";

    // A library that cannot be read is refused the same way; "OK" opens nothing.
    alert->choice = PermissionAlert::Choice::OK;
    fs::permissions(pictures(), fs::perms::none);
    // Root may read the folder whatever its permissions say, so the refusal cannot be produced for
    // that user. The permissions go back before the skip, because GTEST_SKIP leaves the function.
    if (::access(pictures().c_str(), R_OK) == 0) {
        fs::permissions(pictures(), fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not apply to this user (root)";
    }
    answer = camera("takePicture", pictureArguments({ { 2, 0 } }));
    // Restored before the checks, since the ASSERT below could return early and leave the folder
    // closed.
    fs::permissions(pictures(), fs::perms::owner_all);
    EXPECT_EQ(answer.message, "has no access to camera");
    ASSERT_EQ(alert->shown.size(), 2u);
    EXPECT_EQ(alert->shown[1].second, "Access to the camera roll has been prohibited; please enable it in the Settings to continue.");
    // Still one entry, the one from the camera half: "OK" added nothing.
    EXPECT_EQ(alert->settingsOpened.size(), 1u);
}

// Picks a picture that has a GPS position and an orientation tag, and follows both into a JPEG
// file, a data URL and a PNG file.
TEST_F(CameraPluginTest, LibraryPicksKeepTheirMetadataInFilesOnly)
{
    picture::PictureMetadata metadata;
    metadata.setLocation({ 10.5, 20.25, std::nullopt, std::chrono::system_clock::now() });
    // std::ofstream creates no folders, so this helper comes first and the real picture then
    // overwrites the empty file.
    writeFile(pictures() / "trip" / "shot.jpg", "");
    {
        const Bytes jpeg = quadrantJpeg(64, 32, 8, metadata);
        std::ofstream(pictures() / "trip" / "shot.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    }
    picker->choice = pictures() / "trip" / "shot.jpg";

    // Source 0 is the library, and argument 8 asks for the orientation to be corrected.
    Answer answer = camera("takePicture", pictureArguments({ { 2, 0 }, { 8, true } }));
    ASSERT_EQ(answer.status, TSRCommandStatus_OK) << answer.message;
    EXPECT_EQ(picker->folders.back(), pictures());
    const Bytes file = readBytes(pathOfFileURL(answer.message.get<std::string>()));
    DecodedImage image(file);
    // The stored 64 by 32 picture lies on its side, so once corrected it is 32 wide and its
    // quadrants read GWRB.
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(image.layout(), "GWRB");
    const auto carried = picture::PictureMetadata::read(file);
    EXPECT_EQ(carried.text("Exif.GPSInfo.GPSLatitudeRef"), "N");
    // The pixels are already turned, so the tag has to say Up; with the old value a viewer would
    // turn the picture a second time.
    EXPECT_EQ(carried.orientation(), picture::Orientation::Up);

    // A data URL carries the pixels only.
    answer = camera("takePicture", pictureArguments({ { 1, 0 }, { 2, 0 }, { 8, true } }));
    ASSERT_EQ(answer.status, TSRCommandStatus_OK);
    const auto bytes = base64::decode(answer.message.get<std::string>().substr(std::string("data:image/jpeg;base64,").size()));
    ASSERT_TRUE(bytes);
    // The entry must be absent, so the optional that text returns is empty.
    EXPECT_FALSE(picture::PictureMetadata::read(*bytes).text("Exif.GPSInfo.GPSLatitudeRef"));

    // PNG of a pick: a PNG file.
    answer = camera("takePicture", pictureArguments({ { 2, 0 }, { 5, 1 } }));
    ASSERT_EQ(answer.status, TSRCommandStatus_OK);
    EXPECT_TRUE(answer.message.get<std::string>().ends_with(".png"));
    // Argument 8 is not set here, yet the expected layout is the same turned one as for the
    // corrected JPEG.
    EXPECT_EQ(DecodedImage(readBytes(pathOfFileURL(answer.message.get<std::string>()))).layout(), "GWRB");
}

TEST_F(CameraPluginTest, VideosAreCopiedAndAFailedCopyIsAnError)
{
    // The content is plain text on purpose: the file is accepted as a video without its content
    // being decoded, and the copy must match it unchanged.
    writeFile(pictures() / "clip.mp4", "not really a movie");
    picker->choice = pictures() / "clip.mp4";
    Answer answer = camera("takePicture", pictureArguments({ { 2, 0 }, { 6, 1 } }));
    ASSERT_EQ(answer.status, TSRCommandStatus_OK) << answer.message;
    // The media type from argument 6 has to reach the picker, so that it can offer the right
    // files.
    EXPECT_EQ(picker->mediaTypes.back(), 1);
    const fs::path copy = pathOfFileURL(answer.message.get<std::string>());
    EXPECT_EQ(copy.parent_path(), temporary());
    EXPECT_EQ(copy.extension(), ".mp4");
    EXPECT_EQ(readFile(copy), "not really a movie");

    // This file is never created, so the copy fails. That is reported as an I/O error naming the
    // file, not as a cancelled choice.
    picker->choice = pictures() / "gone.mp4";
    answer = camera("takePicture", pictureArguments({ { 2, 0 }, { 6, 2 } }));
    EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_THAT(answer.message.get<std::string>(), ::testing::HasSubstr("gone.mp4"));

    writeFile(pictures() / "notes.txt", "text");
    picker->choice = pictures() / "notes.txt";
    // With media type 2, for pictures and videos alike, a readable file of another kind is still
    // refused, this time with a plain error because no copying failed.
    answer = camera("takePicture", pictureArguments({ { 2, 0 }, { 6, 2 } }));
    EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answer.message, "The chosen file is not a picture or a video.");
}

// With the setting turned on, the position is looked up for JPEGs from the camera, whether they
// are answered as a file or as a data URL.
TEST_F(CameraPluginTest, GeolocationAddsGpsEntriesToCameraJpegsOnly)
{
    host->mutableSettings().setTessaraSetting("true", "CameraUsesGeolocation");
    // The sign of each coordinate becomes a letter: -12.5 gives S and 130.75 gives E.
    location->location = picture::GeoLocation { -12.5, 130.75, 20, std::chrono::system_clock::from_time_t(1700000000) };
    Answer answer = camera("takePicture");
    ASSERT_EQ(answer.status, TSRCommandStatus_OK) << answer.message;
    auto metadata = picture::PictureMetadata::read(readBytes(pathOfFileURL(answer.message.get<std::string>())));
    EXPECT_EQ(metadata.text("Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(metadata.text("Exif.GPSInfo.GPSLongitudeRef"), "E");
    // The GPS date is kept in UTC. 1700000000 is 22:13:20 UTC on this day, so a stamp made from
    // local time would show the next day in zones two or more hours ahead.
    EXPECT_EQ(metadata.text("Exif.GPSInfo.GPSDateStamp"), "2023:11:14");
    EXPECT_TRUE(metadata.text("Exif.Photo.DateTimeOriginal"));
    EXPECT_EQ(location->requests, 1);

    // As a data URL too.
    answer = camera("takePicture", pictureArguments({ { 1, 0 } }));
    const auto bytes = base64::decode(answer.message.get<std::string>().substr(std::string("data:image/jpeg;base64,").size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(picture::PictureMetadata::read(*bytes).text("Exif.GPSInfo.GPSLatitudeRef"), "S");

    // PNG is answered at once: no position is asked for.
    answer = camera("takePicture", pictureArguments({ { 5, 1 } }));
    EXPECT_EQ(answer.status, TSRCommandStatus_OK);
    // The two requests are those of the JPEG file and the JPEG data URL; the PNG added none.
    EXPECT_EQ(location->requests, 2);

    // No position: the picture still comes, without GPS entries.
    location->location.reset();
    answer = camera("takePicture");
    // A missing position must not cost the user the picture, so the status is still OK.
    ASSERT_EQ(answer.status, TSRCommandStatus_OK);
    EXPECT_FALSE(picture::PictureMetadata::read(readBytes(pathOfFileURL(answer.message.get<std::string>()))).text("Exif.GPSInfo.GPSLatitudeRef"));
}

// Cleanup goes by file name, so something else stored in the same temporary directory has to
// survive it.
TEST_F(CameraPluginTest, CleanupRemovesOnlyCameraFiles)
{
    EXPECT_EQ(camera("cleanup").status, TSRCommandStatus_OK) << "nothing to remove is fine";
    const fs::path taken = pathOfFileURL(camera("takePicture").message.get<std::string>());
    writeFile(temporary() / "other.txt", "keep");
    // Makes sure the picture was there before the cleanup; otherwise its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(fs::exists(taken));
    const Answer answer = camera("cleanup");
    EXPECT_EQ(answer.status, TSRCommandStatus_OK);
    // Success carries no message, only the status.
    EXPECT_TRUE(answer.message.is_null());
    EXPECT_FALSE(fs::exists(taken));
    EXPECT_TRUE(fs::exists(temporary() / "other.txt"));
}

// Provokes both failures through the file system itself: first a picture that cannot be written,
// then a leftover that cannot be removed.
TEST_F(CameraPluginTest, FailedWritesAndRemovalsAreIOErrors)
{
    // Fetches the instance before the directory is taken away, so that whatever it does when it is
    // created is over by then.
    plugin();
    fs::remove_all(temporary());
    // With a regular file in the directory's place, no path below it can be created, and the write
    // fails for root as well.
    writeFile(temporary(), "a file where the directory should be");
    Answer answer = camera("takePicture");
    EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
    fs::remove(temporary());

    fs::create_directories(temporary());
    // The entry carries the prefix of the camera's files, so cleanup tries to remove it, but it is
    // a folder with a file inside.
    writeFile(temporary() / "tsr_photo_1" / "inner", "x");
    // Deleting a file needs write permission on the folder that holds it. Without it "inner" can
    // be listed but not removed, so its folder cannot go either.
    fs::permissions(temporary() / "tsr_photo_1", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((temporary() / "tsr_photo_1").c_str(), W_OK) == 0) {
        fs::permissions(temporary() / "tsr_photo_1", fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not apply to this user (root)";
    }
    answer = camera("cleanup");
    // Write permission returns before the checks, so the folder can be deleted afterwards whatever
    // they find.
    fs::permissions(temporary() / "tsr_photo_1", fs::perms::owner_all);
    EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(answer.message, "One or more files failed to be deleted.");
    // The page gets one general message, while the details go to the log.
    EXPECT_THAT(logs, ::testing::Contains(::testing::StartsWith("Failed to delete: ")));
}

// Takes away the providers of the capture window and the picker. The command must then still be
// answered, for both sources with the same message, instead of waiting for a window that cannot
// appear.
TEST_F(CameraPluginTest, WithoutWindowsTheCameraIsNotAvailable)
{
    host->mutablePresenters().remove<CameraCapture>();
    host->mutablePresenters().remove<LibraryPicker>();
    EXPECT_EQ(camera("takePicture").message, "No camera available");
    EXPECT_EQ(camera("takePicture", pictureArguments({ { 2, 0 } })).message, "No camera available");
}

} // namespace tsr::testing
