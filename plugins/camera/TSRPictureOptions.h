#pragma once

#include "base/Value.h"
#include "plugins/camera/image/PictureGeometry.h"

#include <cstdint>

namespace tsr {

class TSRInvokedUrlCommand;

enum TSRPictureDestinationType : long long { TSRPictureDestinationTypeDataUrl = 0, TSRPictureDestinationTypeFileUri = 1 };
enum TSRPictureEncodingType : long long { TSRPictureEncodingTypeJPEG = 0, TSRPictureEncodingTypePNG = 1 };
enum TSRPictureMediaType : long long { TSRPictureMediaTypePicture = 0, TSRPictureMediaTypeVideo = 1, TSRPictureMediaTypeAll = 2 };
enum TSRPictureSourceType : long long { TSRPictureSourceTypePhotoLibrary = 0, TSRPictureSourceTypeCamera = 1, TSRPictureSourceTypeSavedPhotosAlbum = 2 };
enum TSRCameraDirection : long long { TSRCameraDirectionRear = 0, TSRCameraDirectionFront = 1 };

// What the page asked of one takePicture call. Integer fields keep whatever number the page
// sent (truncated toward zero), so a value outside the named ones stays recognisable: a
// destination other than 0 means a file URL, an encoding other than 0 or 1 is refused.
struct TSRPictureOptions {
    double quality = 50;
    long long destinationType = TSRPictureDestinationTypeFileUri;
    long long sourceType = TSRPictureSourceTypeCamera;
    picture::SizeF targetSize;
    long long encodingType = TSRPictureEncodingTypeJPEG;
    long long mediaType = TSRPictureMediaTypePicture;
    bool allowsEditing = false;
    bool correctOrientation = false;
    bool saveToPhotoAlbum = false;
    Value popoverOptions; // a dictionary, or null
    long long cameraDirection = TSRCameraDirectionRear;
    bool popoverSupported = false;
    bool usesGeolocation = false;
    bool cropToSize = false;

    static TSRPictureOptions createFromTakePictureArguments(const TSRInvokedUrlCommand& command);

    bool isCamera() const { return sourceType == TSRPictureSourceTypeCamera; }
    // The photo library and the saved-photos album are the same folder on this desktop.
    bool isLibrary() const { return sourceType == TSRPictureSourceTypePhotoLibrary || sourceType == TSRPictureSourceTypeSavedPhotosAlbum; }
    bool encodingIsKnown() const { return encodingType == TSRPictureEncodingTypeJPEG || encodingType == TSRPictureEncodingTypePNG; }
    // The extension of written pictures: "png" for PNG, else "jpg".
    const char* fileExtension() const { return encodingType == TSRPictureEncodingTypePNG ? "png" : "jpg"; }
};

} // namespace tsr
