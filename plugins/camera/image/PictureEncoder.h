#pragma once

#include "base/Result.h"
#include "plugins/camera/image/Picture.h"

#include <span>

namespace tsr::picture {

// JPEG through libjpeg-turbo at a quality of 1 to 100, with an optional EXIF segment (the
// payload of PictureMetadata::app1Payload) and colour profile. The pixels are written as
// stored: the caller puts the orientation into the EXIF segment.
Result<Bytes> encodeJpeg(const Picture& picture, int quality, std::span<const std::uint8_t> exifPayload = {},
    std::span<const std::uint8_t> iccProfile = {});

// Lossless PNG (8 bits per channel, with alpha when the picture has it), as stored.
Result<Bytes> encodePng(const Picture& picture);

} // namespace tsr::picture
