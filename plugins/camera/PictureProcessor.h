#pragma once

#include "base/Result.h"
#include "plugins/camera/TSRPictureOptions.h"
#include "plugins/camera/image/Picture.h"
#include "plugins/camera/image/PictureMetadata.h"

#include <chrono>
#include <optional>
#include <string>

namespace tsr {

// What the user picked: the bytes of a picture file from the library, or the pixels of a
// capture.
struct PickedPicture {
    std::optional<Bytes> file;
    std::optional<picture::Picture> captured;
    std::chrono::system_clock::time_point taken = std::chrono::system_clock::now();
};

// A picture ready to be encoded: upright or carrying its orientation, scaled, with the
// metadata gathered for it and the JPEG quality the options call for.
struct PreparedPicture {
    picture::Picture picture;
    // Gathered for JPEG: a library pick's EXIF, TIFF and GPS entries; a capture's EXIF
    // entries when geolocation is on. Empty otherwise.
    picture::PictureMetadata metadata;
    bool metadataGathered = false;
    Bytes iccProfile;
    int jpegQuality = 100;
    long long encodingType = TSRPictureEncodingTypeJPEG;
};

struct EncodedPicture {
    Bytes data;
    std::string mimeType;
};

// The picture the options describe: decoded (at a reduced scale when it is going to be
// scaled down), turned upright when asked (or when it must be written as PNG, which keeps
// no orientation), scaled to fit or to fill and crop when both target sides are positive.
// A picture that cannot be decoded is an error with a message for the page.
Result<PreparedPicture> retrieveImage(const PickedPicture& picked, const TSRPictureOptions& options);

// JPEG quality 1-100: full quality for a picture that was neither edited, scaled nor turned
// and that came from the library or was asked for at 100; otherwise the asked quality.
int jpegQualityForOptions(const TSRPictureOptions& options);

// JPEG (with the gathered metadata when asked, orientation and pixel size brought up to
// date; an orientation other than up is always written) or PNG. Any other encoding is an
// error.
Result<EncodedPicture> encodePicture(const PreparedPicture& prepared, bool withMetadata);

// "image/png" for encoding 1, "image/jpeg" for anything else.
std::string getMimeForEncoding(long long encodingType);
// "data:<mime>;base64,<bytes>"; nothing for no bytes.
std::optional<std::string> formatAsDataURI(const Bytes& data, const std::string& mimeType);

} // namespace tsr
