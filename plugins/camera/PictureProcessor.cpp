/*
 * Turns a picked file or the pixels of a capture into encoded bytes in two steps. retrieveImage
 * decodes, scales or turns the picture and settles the quality and the metadata; encodePicture
 * writes the result as JPEG or PNG. The PreparedPicture between them lets a caller add to the
 * metadata, such as a position, before the bytes are made. The functions keep no state between
 * calls.
 */
#include "plugins/camera/PictureProcessor.h"

#include "base/Base64.h"
#include "plugins/camera/image/PictureDecoder.h"
#include "plugins/camera/image/PictureEncoder.h"

#include <algorithm>
#include <cmath>

namespace tsr {

using namespace picture;

namespace {

// Asked twice for a file: with the size the decoder reports, to choose the decoding scale, and
// with the decoded picture's size, to place it. No placement leaves the picture unscaled.
std::optional<Placement> placementFor(const TSRPictureOptions& options, SizeF shown)
{
    return options.cropToSize ? placementScalingAndCropping(shown, options.targetSize)
                              : placementScalingNotCropping(shown, options.targetSize);
}

// A placement that covers the whole bitmap with the picture's own pixels needs no drawing.
bool drawsPixelsAsTheyAre(const Picture& picture, const Placement& placement)
{
    return picture.orientation() == Orientation::Up && placement.bitmapWidth == picture.pixelWidth()
        && placement.bitmapHeight == picture.pixelHeight() && placement.drawRect == RectF { 0, 0, double(placement.bitmapWidth), double(placement.bitmapHeight) };
}

} // namespace

int jpegQualityForOptions(const TSRPictureOptions& options)
{
    // The asked quality counts only for camera shots or when editing, a target size or turning is
    // asked for: an untouched library pick at 30 still gets 100, an untouched shot at 30 gets 30.
    const bool fullQuality = !options.allowsEditing && options.targetSize.width <= 0 && options.targetSize.height <= 0
        && !options.correctOrientation && (options.quality == 100 || !options.isCamera());
    if (fullQuality)
        return 100;
    // Rounded, then clamped: 0.4 becomes 1 and 250 becomes 100, while NaN or an infinity becomes
    // 50 before the cast to int.
    const double quality = std::round(options.quality);
    return static_cast<int>(std::clamp(std::isfinite(quality) ? quality : 50.0, 1.0, 100.0));
}

Result<PreparedPicture> retrieveImage(const PickedPicture& picked, const TSRPictureOptions& options)
{
    PictureMetadata sourceMetadata;
    std::optional<Picture> picture;
    Bytes icc;
    const bool scaling = isScalingTarget(options.targetSize);
    if (picked.file) {
        sourceMetadata = PictureMetadata::read(*picked.file);
        auto decoded = decodePicture(*picked.file, sourceMetadata.orientation(), [&](SizeF shown) {
            if (!scaling)
                return 1.0;
            auto placement = placementFor(options, shown);
            if (!placement)
                return 1.0;
            // The larger ratio keeps the decoded picture from falling short of the drawn area on
            // either side: 4000 x 3000 drawn into 800 x 750 gives max(0.2, 0.25) = 0.25.
            return std::max(placement->drawRect.width / shown.width, placement->drawRect.height / shown.height);
        });
        if (!decoded)
            return decoded.error();
        picture = std::move(decoded->picture);
        icc = std::move(decoded->iccProfile);
    } else if (picked.captured) {
        picture = *picked.captured;
    } else {
        return Error::withMessage("No Image Selected");
    }

    bool drawn = false;
    if (scaling) {
        auto placement = placementFor(options, picture->size());
        if (placement && drawsPixelsAsTheyAre(*picture, *placement)) {
            drawn = true;
        } else if (auto scaled = options.cropToSize ? scaledAndCropping(*picture, options.targetSize)
                                                    : scaledNotCropping(*picture, options.targetSize)) {
            picture = std::move(scaled);
            drawn = true;
        }
    }
    // PNG keeps no orientation flag: its pixels are always written upright.
    const bool mustTurn = options.correctOrientation || options.encodingType == TSRPictureEncodingTypePNG;
    // A drawn picture is skipped: it was rendered above or was upright at its exact size already.
    if (!drawn && mustTurn && picture->orientation() != Orientation::Up) {
        auto upright = correctedForCaptureOrientation(*picture);
        if (!upright)
            return Error::withMessage("Not enough memory to turn the picture upright.");
        picture = std::move(upright);
    }

    PreparedPicture prepared { std::move(*picture), {}, false, std::move(icc), jpegQualityForOptions(options), options.encodingType };
    if (options.encodingType == TSRPictureEncodingTypeJPEG) {
        // Gathering the metadata does not mean writing it: metadataGathered tells the caller there
        // is some, and the caller decides with withMetadata.
        if (picked.file && !sourceMetadata.empty()) {
            prepared.metadata = std::move(sourceMetadata);
            prepared.metadataGathered = true;
        } else if (picked.captured && options.isCamera() && options.usesGeolocation) {
            prepared.metadata = PictureMetadata::forCapture(picked.taken);
            prepared.metadataGathered = true;
        }
    }
    return prepared;
}

Result<EncodedPicture> encodePicture(const PreparedPicture& prepared, bool withMetadata)
{
    const Picture& picture = prepared.picture;
    switch (prepared.encodingType) {
    case TSRPictureEncodingTypeJPEG: {
        PictureMetadata metadata = withMetadata ? prepared.metadata : PictureMetadata();
        // The source's entries may describe the picture before it was turned or scaled, so
        // orientation and size are rewritten from the actual picture. With the old orientation
        // left in, a viewer would turn an upright picture again.
        if (!metadata.empty() || picture.orientation() != Orientation::Up)
            metadata.setOrientation(picture.orientation());
        if (withMetadata && !metadata.empty())
            metadata.setPixelSize(picture.pixelWidth(), picture.pixelHeight());
        const Bytes exif = metadata.app1Payload();
        auto bytes = encodeJpeg(picture, prepared.jpegQuality, exif, prepared.iccProfile);
        if (!bytes)
            return bytes.error();
        return EncodedPicture { std::move(bytes.value()), getMimeForEncoding(prepared.encodingType) };
    }
    case TSRPictureEncodingTypePNG: {
        auto bytes = encodePng(picture);
        if (!bytes)
            return bytes.error();
        return EncodedPicture { std::move(bytes.value()), getMimeForEncoding(prepared.encodingType) };
    }
    // Reached when a library call for pictures and videos carries an unknown encoding, which
    // TSRCamera::startFlow lets through because the choice may be a video.
    default:
        return Error::withMessage("Unsupported encodingType " + std::to_string(prepared.encodingType)
            + ": use 0 (JPEG) or 1 (PNG).");
    }
}

std::string getMimeForEncoding(long long encodingType)
{
    return encodingType == TSRPictureEncodingTypePNG ? "image/png" : "image/jpeg";
}

std::optional<std::string> formatAsDataURI(const Bytes& data, const std::string& mimeType)
{
    if (data.empty())
        return std::nullopt;
    std::string uri = "data:" + mimeType + ";base64,";
    // Reserves the final length at once: 3 bytes as image/png take 22 characters of prefix and 4
    // of base64, 26 in all.
    uri.reserve(uri.size() + base64::encodedLength(data.size()));
    base64::appendEncoded(uri, data.data(), data.size());
    return uri;
}

} // namespace tsr
