#pragma once

#include "core/TSRPlugin.h"
#include "plugins/camera/CameraTemporaryFiles.h"
#include "plugins/camera/PictureProcessor.h"
#include "plugins/camera/TSRPictureOptions.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class CameraCapture;
class LibraryPicker;
class LocationSource;
class PermissionAlert;
class TSRPluginResult;
struct TSRPluginCreation;

// Takes a picture with the camera, or lets the user choose a picture or a video from the
// picture library, and answers the page with a data URL or the URL of a file in the
// application's private temporary directory. The windows and desktop services it uses are
// presenters (CameraCapture, LibraryPicker, PermissionAlert, LocationSource); one that is
// missing answers as a device without it would. One picture at a time.
class TSRCamera : public TSRPlugin {
public:
    explicit TSRCamera(const TSRPluginCreation& creation);

    std::string className() const override { return "TSRCamera"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    void takePicture(const TSRInvokedUrlCommand& command);
    void cleanup(const TSRInvokedUrlCommand& command);
    // Popovers do not exist on this desktop: nothing to move, no answer.
    void repositionPopover(const TSRInvokedUrlCommand& command);

    // The preference "CameraUsesGeolocation".
    bool usesGeolocation() const;
    bool popoverSupported() const { return false; }
    // Where results are written (the application's private temporary directory).
    const std::filesystem::path& temporaryDirectory() const { return m_files.directory(); }

private:
    struct Flow {
        std::optional<std::string> callbackId;
        TSRPictureOptions options;
    };

    void startFlow(const std::optional<std::string>& callbackId, TSRPictureOptions options);
    void showCameraPicker(const Flow& flow);
    void presentNoPermissionAlert(const Flow& flow);
    void sendNoPermissionResult(const std::optional<std::string>& callbackId);
    void sourceNotAvailable(const Flow& flow);
    void libraryChoiceMade(const Flow& flow, const std::optional<std::filesystem::path>& file);
    // Processes the picture on a background thread and answers.
    void resultForImage(const Flow& flow, PickedPicture picked);
    void resultForVideo(const Flow& flow, const std::filesystem::path& movie);
    // Asks for the position, then writes the prepared picture with its GPS entries.
    void startLocationFlow(const Flow& flow, std::shared_ptr<PreparedPicture> prepared);
    // Encodes and answers (data URL or file) on the calling thread.
    TSRPluginResult resultForPrepared(const Flow& flow, const PreparedPicture& prepared, bool withMetadata) const;
    std::string fileURLString(const std::filesystem::path& path) const;
    void saveToPhotoAlbum(const EncodedPicture& encoded, const TSRPictureOptions& options) const;
    // Sends the answer of the current flow (from any thread) and ends the flow on the main thread.
    void finishFlow(const std::optional<std::string>& callbackId, const TSRPluginResult& result);
    void endFlow();

    std::shared_ptr<CameraCapture> m_capture;
    std::shared_ptr<LibraryPicker> m_picker;
    std::shared_ptr<PermissionAlert> m_alert;
    std::shared_ptr<LocationSource> m_location;
    CameraTemporaryFiles m_files;
    std::filesystem::path m_libraryFolder;
    std::optional<Flow> m_flow;
};

} // namespace tsr
