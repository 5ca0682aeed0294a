/*
 * Takes a picture or video for the page and answers with a file URL, a data URL or an error.
 * takePicture reads the options in the background; startFlow then records the call in m_flow on
 * the main thread and opens the camera or the file chooser. The outcome is processed on the
 * background queue by resultForImage or resultForVideo, and finishFlow goes back to the main
 * thread, clears m_flow and sends the result. One flow exists at a time, and background work
 * carries its own copy of it. Callbacks hold the plugin weakly, so a late one does nothing.
 */
#include "plugins/camera/TSRCamera.h"

#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/MimeType.h"
#include "base/Paths.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginResult.h"
#include "plugins/camera/CameraCapture.h"
#include "plugins/camera/LibraryPicker.h"
#include "plugins/camera/LocationSource.h"
#include "plugins/camera/PermissionAlert.h"
#include "plugins/file/PhotoLibrary.h"

#include <fstream>
#include <unistd.h>

namespace tsr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoCamera = "No camera available";
constexpr const char* kNoAccess = "has no access to camera";
constexpr const char* kNoImageSelected = "No Image Selected";
constexpr const char* kCameraProhibited = "Access to the camera has been prohibited; please enable it in the Settings app to continue.";
constexpr const char* kLibraryProhibited = "Access to the camera roll has been prohibited; please enable it in the Settings to continue.";

TSRPluginResult errorText(const std::string& message) { return TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, message); }

Result<Bytes> readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error::withMessage("The picture " + path.string() + " cannot be read.");
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return Error::withMessage("The picture " + path.string() + " cannot be read.");
    return bytes;
}

// A library that exists but cannot be read counts as refused; one that does not exist yet
// is not (the chooser then starts elsewhere).
bool libraryReadable(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return true;
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

} // namespace

// Each presenter may be null, so it is tested before a flow uses it. m_files has no directory
// until pluginInitialize sets it.
TSRCamera::TSRCamera(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_capture(creation.presenters.make<CameraCapture>(creation.presenterContext()))
    , m_picker(creation.presenters.make<LibraryPicker>(creation.presenterContext()))
    , m_alert(creation.presenters.make<PermissionAlert>(creation.presenterContext()))
    , m_location(creation.presenters.make<LocationSource>(creation.presenterContext()))
    , m_files(fs::path())
{
}

const TSRPlugin::ActionTable& TSRCamera::actions() const
{
    static const ActionTable table {
        { "takePicture", action(&TSRCamera::takePicture) },
        { "cleanup", action(&TSRCamera::cleanup) },
        { "repositionPopover", action(&TSRCamera::repositionPopover) },
    };
    return table;
}

void TSRCamera::pluginInitialize()
{
    auto host = viewController();
    const std::string identifier = host ? host->bundle().identifier() : Bundle::main().identifier();
    m_files = CameraTemporaryFiles(AppPaths::forIdentifier(identifier).temporary);
    m_libraryFolder = PhotoLibrary::userPicturesDirectory();
}

// Dismissing the chooser answers its completion with nothing, so an open library call ends like a
// cancelled one. Both windows close before the base class is torn down.
void TSRCamera::dispose()
{
    if (m_capture)
        m_capture->dismiss();
    if (m_picker)
        m_picker->dismiss();
    TSRPlugin::dispose();
}

bool TSRCamera::usesGeolocation() const
{
    auto delegate = commandDelegate();
    return delegate && delegate->settings().tessaraBoolSettingForKey("CameraUsesGeolocation", false);
}

void TSRCamera::takePicture(const TSRInvokedUrlCommand& command)
{
    // Asks the host not to purge memory until a window is up or the flow has ended;
    // showCameraPicker and endFlow lift it.
    setHasPendingOperation(true);
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // The options are read on the background queue, as everything else that need not hold
    // up the main thread.
    delegate->runInBackground([weakSelf, command] {
        TSRPictureOptions options = TSRPictureOptions::createFromTakePictureArguments(command);
        // Back to the main thread, where m_flow and the presenters are used; the plugin may have
        // gone in the meantime, and the call then ends without an answer.
        Dispatcher::shared().dispatchMain([weakSelf, options, callbackId = command.callbackId()] {
            if (auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock()))
                self->startFlow(callbackId, options);
        });
    });
}

// Takes the options by value because it completes them with what the page does not decide.
// cropToSize is forced off, so scaling here fits the picture into the target size and never crops
// it.
void TSRCamera::startFlow(const std::optional<std::string>& callbackId, TSRPictureOptions options)
{
    options.popoverSupported = popoverSupported();
    options.usesGeolocation = usesGeolocation();
    options.cropToSize = false;
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Answers directly and not through finishFlow, which would clear the m_flow of the call still
    // running.
    if (m_flow) {
        // The window of the first call is still open; a second one cannot be shown over it.
        delegate->sendPluginResult(errorText("A picture is already being taken."), callbackId);
        return;
    }
    // A picture-only call with an encoding nobody can write is refused before the user takes
    // the trouble of choosing a picture.
    if (!options.encodingIsKnown() && (options.isCamera() || options.mediaType == TSRPictureMediaTypePicture)) {
        // No flow was recorded yet, so the pending mark set by takePicture is cleared by hand.
        // Library calls that allow videos pass this test, since a video is copied without
        // encoding; a picture chosen there with, say, encoding 5 fails later in encodePicture.
        setHasPendingOperation(false);
        delegate->sendPluginResult(errorText("Unsupported encodingType " + std::to_string(options.encodingType)
                                       + ": use 0 (JPEG) or 1 (PNG)."),
            callbackId);
        return;
    }
    // Recorded before access is asked for: the callbacks below give up when m_flow is empty, and a
    // second takePicture is refused from this point on.
    m_flow = Flow { callbackId, options };
    const Flow& flow = *m_flow;
    if (options.isCamera() && m_capture) {
        std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
        m_capture->requestAccess([weakSelf](CameraAccess access) {
            auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
            if (!self || !self->m_flow)
                return;
            switch (access) {
            case CameraAccess::Granted: self->showCameraPicker(*self->m_flow); break;
            case CameraAccess::Denied: self->presentNoPermissionAlert(*self->m_flow); break;
            case CameraAccess::NoCamera: self->sourceNotAvailable(*self->m_flow); break;
            }
        });
        return;
    }
    if (options.isLibrary() && m_picker) {
        if (libraryReadable(m_libraryFolder))
            showCameraPicker(flow);
        else
            presentNoPermissionAlert(flow);
        return;
    }
    // Reached for a source type that is neither camera nor library, and for either one when its
    // presenter is missing.
    sourceNotAvailable(flow);
}

void TSRCamera::sourceNotAvailable(const Flow& flow)
{
    logf("Camera.getPicture: source type {} not available.", static_cast<unsigned long>(flow.options.sourceType));
    finishFlow(flow.callbackId, errorText(kNoCamera));
}

// Opens the capture window for the camera and the file chooser for any other source; startFlow has
// checked that the presenter exists.
void TSRCamera::showCameraPicker(const Flow& flow)
{
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    if (flow.options.isCamera()) {
        m_capture->capture(flow.options.cameraDirection, [weakSelf](CaptureOutcome outcome) {
            auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
            if (!self || !self->m_flow)
                return;
            // A copy, because finishFlow on the main thread clears m_flow at once and would leave
            // a reference to it dangling.
            const Flow flow = *self->m_flow;
            switch (outcome.kind) {
            case CaptureOutcome::Kind::Captured:
                self->resultForImage(flow, PickedPicture { std::nullopt, std::move(outcome.picture), outcome.taken });
                break;
            case CaptureOutcome::Kind::Cancelled: self->finishFlow(flow.callbackId, errorText(kNoImageSelected)); break;
            case CaptureOutcome::Kind::AccessLost: self->finishFlow(flow.callbackId, errorText(kNoAccess)); break;
            case CaptureOutcome::Kind::Failed:
                logf("Camera: the camera failed: {}", outcome.message);
                self->finishFlow(flow.callbackId, errorText(outcome.message));
                break;
            }
        });
    } else {
        m_picker->pick(flow.options.mediaType, m_libraryFolder, [weakSelf](std::optional<fs::path> file) {
            auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
            if (self && self->m_flow)
                self->libraryChoiceMade(*self->m_flow, file);
        });
    }
    // The window is up: the host may purge memory again while the user looks at it.
    setHasPendingOperation(false);
}

void TSRCamera::presentNoPermissionAlert(const Flow& flow)
{
    const bool camera = flow.options.isCamera();
    if (!m_alert) {
        logLine("Camera: access refused and no alert can be shown");
        sendNoPermissionResult(flow.callbackId);
        return;
    }
    auto host = viewController();
    const std::string title = host ? host->bundle().displayName() : Bundle::main().displayName();
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // The flow stays open while the alert shows, so another takePicture is refused until the user
    // has answered.
    m_alert->present(title, camera ? kCameraProhibited : kLibraryProhibited,
        [weakSelf, camera, callbackId = flow.callbackId](PermissionAlert::Choice choice) {
            auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
            if (!self)
                return;
            // Opening the settings does not resume the call: the page gets the no-access error for
            // both buttons and has to ask again.
            if (choice == PermissionAlert::Choice::Settings)
                self->m_alert->openPrivacySettings(camera ? PermissionAlert::Subject::Camera : PermissionAlert::Subject::Library);
            self->sendNoPermissionResult(callbackId);
        });
}

void TSRCamera::sendNoPermissionResult(const std::optional<std::string>& callbackId)
{
    finishFlow(callbackId, errorText(kNoAccess));
}

void TSRCamera::libraryChoiceMade(const Flow& flow, const std::optional<fs::path>& file)
{
    if (!file) {
        finishFlow(flow.callbackId, errorText(kNoImageSelected));
        return;
    }
    // An unknown type becomes an empty string, which matches neither prefix below and ends in the
    // error for other files.
    const std::string type = mime::preferredMimeTypeForPath(file->string()).value_or("");
    if (type.starts_with("video/")) {
        resultForVideo(flow, *file);
        return;
    }
    if (!type.starts_with("image/")) {
        finishFlow(flow.callbackId, errorText("The chosen file is not a picture or a video."));
        return;
    }
    auto delegate = commandDelegate();
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // The flow is captured by value: the reference passed in may point into m_flow, which could be
    // cleared before the queue gets to this.
    delegate->runInBackground([weakSelf, flow, path = *file] {
        auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
        if (!self)
            return;
        auto bytes = readWholeFile(path);
        if (!bytes) {
            self->finishFlow(flow.callbackId, TSRPluginResult::resultWithStatus(TSRCommandStatus_IO_EXCEPTION, bytes.error().message));
            return;
        }
        self->resultForImage(flow, PickedPicture { std::move(bytes.value()), std::nullopt, std::chrono::system_clock::now() });
    });
}

void TSRCamera::resultForImage(const Flow& flow, PickedPicture picked)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // Shared, not copied: the picked file may be large and the work is copied into the queue.
    auto shared = std::make_shared<const PickedPicture>(std::move(picked));
    auto work = [weakSelf, flow, shared] {
        auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
        if (!self)
            return;
        auto prepared = retrieveImage(*shared, flow.options);
        if (!prepared) {
            logf("Camera: {}", prepared.error().message);
            self->finishFlow(flow.callbackId, errorText(prepared.error().message));
            return;
        }
        // metadataGathered is set for a capture only when it is written as JPEG, so a PNG shot
        // does not wait for a position that would not be written.
        const bool locationFlow = flow.options.isCamera() && flow.options.usesGeolocation && prepared->metadataGathered;
        if (locationFlow) {
            auto ready = std::make_shared<PreparedPicture>(std::move(prepared.value()));
            // LocationSource may be used on the main thread only.
            Dispatcher::shared().dispatchMain([weakSelf, flow, ready] {
                if (auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock()))
                    self->startLocationFlow(flow, ready);
            });
            return;
        }
        // Library picks written as files keep the metadata of the picked file.
        const bool withMetadata = prepared->metadataGathered && flow.options.isLibrary()
            && flow.options.destinationType != TSRPictureDestinationTypeDataUrl;
        // A data URL from the library goes without metadata, and so does a capture without
        // geolocation, for which none was gathered.
        self->finishFlow(flow.callbackId, self->resultForPrepared(flow, *prepared, withMetadata));
    };
    // Called on the main thread, as for a capture, it moves the decoding to the queue; a library
    // pick is already there after reading the file, so the work runs in place.
    if (Dispatcher::shared().isMainThread())
        delegate->runInBackground(std::move(work));
    else
        work();
}

void TSRCamera::startLocationFlow(const Flow& flow, std::shared_ptr<PreparedPicture> prepared)
{
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    auto answer = [weakSelf, flow, prepared](std::optional<picture::GeoLocation> location) {
        auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
        auto delegate = self ? self->commandDelegate() : nullptr;
        if (!delegate)
            return;
        // The metadata is changed before the job below is queued, so the encoding never runs
        // beside the change.
        if (location)
            prepared->metadata.setLocation(*location);
        else
            logLine("Camera: no position for the picture; it is written without GPS entries");
        delegate->runInBackground([weakSelf, flow, prepared] {
            if (auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock()))
                self->finishFlow(flow.callbackId, self->resultForPrepared(flow, *prepared, true));
        });
    };
    if (!m_location) {
        answer(std::nullopt);
        return;
    }
    m_location->requestLocation(std::move(answer));
}

// Encodes once and uses the same bytes for the album copy and the answer. The album copy, when
// asked for, is made for every destination; an encoding error ends the call before anything is
// written.
TSRPluginResult TSRCamera::resultForPrepared(const Flow& flow, const PreparedPicture& prepared, bool withMetadata) const
{
    auto encoded = encodePicture(prepared, withMetadata);
    if (!encoded)
        return errorText(encoded.error().message);
    saveToPhotoAlbum(*encoded, flow.options);
    if (flow.options.destinationType == TSRPictureDestinationTypeDataUrl) {
        auto uri = formatAsDataURI(encoded->data, encoded->mimeType);
        if (!uri)
            return errorText("The picture could not be made into a data URL.");
        return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(*uri));
    }
    auto written = m_files.write(encoded->data, flow.options.fileExtension());
    if (!written)
        return TSRPluginResult::resultWithStatus(TSRCommandStatus_IO_EXCEPTION, written.error().message);
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, fileURLString(*written));
}

// A video is copied as it is: size, quality, encoding and album options have no effect on it.
void TSRCamera::resultForVideo(const Flow& flow, const fs::path& movie)
{
    auto delegate = commandDelegate();
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    delegate->runInBackground([weakSelf, flow, movie] {
        auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
        if (!self)
            return;
        // extension() includes the dot, and the copy's name gets its own, so ".mp4" is passed on
        // as "mp4". A file without an extension passes an empty string.
        std::string extension = movie.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        auto copied = self->m_files.copy(movie, extension);
        if (!copied) {
            self->finishFlow(flow.callbackId, TSRPluginResult::resultWithStatus(TSRCommandStatus_IO_EXCEPTION, copied.error().message));
            return;
        }
        self->finishFlow(flow.callbackId, TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, self->fileURLString(*copied)));
    });
}

// Gives the delegate's transformer, if there is one, the last word on the URL, for pictures and
// videos alike. It runs on the thread of the caller, here the background queue.
std::string TSRCamera::fileURLString(const fs::path& path) const
{
    Url url = Url::fileUrl(path.string());
    auto delegate = commandDelegate();
    if (auto transformer = delegate ? delegate->urlTransformer() : nullptr)
        url = transformer(url);
    return url.absoluteString();
}

// Uses a second CameraTemporaryFiles on the library folder, so the copy gets the same kind of
// name. cleanup works on the one in m_files and leaves album copies alone.
void TSRCamera::saveToPhotoAlbum(const EncodedPicture& encoded, const TSRPictureOptions& options) const
{
    if (!options.saveToPhotoAlbum)
        return;
    // The album is the picture library; a copy that cannot be made is only logged, as the
    // page's answer does not depend on it.
    auto saved = CameraTemporaryFiles(m_libraryFolder, CameraTemporaryFiles::Access::Shared).write(encoded.data, options.fileExtension());
    if (!saved)
        logf("Camera: the picture could not be saved to the photo album: {}", saved.error().message);
}

void TSRCamera::finishFlow(const std::optional<std::string>& callbackId, const TSRPluginResult& result)
{
    // The flow ends before the page hears the result, so a page that takes the next picture
    // from its success callback is not refused as if the first were still being taken.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // The closure copies callbackId and result before endFlow runs, as callers may pass a
    // reference into m_flow, which endFlow destroys.
    auto finish = [weakSelf, callbackId, result] {
        auto self = std::static_pointer_cast<TSRCamera>(weakSelf.lock());
        if (!self)
            return;
        self->endFlow();
        if (auto delegate = self->commandDelegate())
            delegate->sendPluginResult(result, callbackId);
    };
    // On the main thread the flow is over when finishFlow returns; from the queue it ends later,
    // once the main thread gets to it.
    if (Dispatcher::shared().isMainThread())
        finish();
    else
        Dispatcher::shared().dispatchMain(std::move(finish));
}

void TSRCamera::endFlow()
{
    m_flow.reset();
    setHasPendingOperation(false);
}

// Also removes the temporary files whose URLs the page already has, so those URLs stop working.
void TSRCamera::cleanup(const TSRInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // A copy, so that the background job does not read the member while the main thread may use
    // it.
    const CameraTemporaryFiles files = m_files;
    delegate->runInBackground([weakSelf, files, callbackId = command.callbackId()] {
        auto self = weakSelf.lock();
        auto delegate = self ? self->commandDelegate() : nullptr;
        if (!delegate)
            return;
        // Sent without finishFlow, because clearing m_flow would end a picture being taken at the
        // same time.
        delegate->sendPluginResult(files.removeAll()
                ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                : TSRPluginResult::resultWithStatus(TSRCommandStatus_IO_EXCEPTION, "One or more files failed to be deleted."),
            callbackId);
    });
}

void TSRCamera::repositionPopover(const TSRInvokedUrlCommand& command) { (void)command; }

} // namespace tsr
