#pragma once

#include "base/Result.h"
#include "plugins/camera/image/Picture.h"

#include <cstdint>
#include <functional>
#include <span>

namespace tsr::picture {

struct DecodedPicture {
    Picture picture;
    // The colour profile the file carried (JPEG only); empty when none.
    Bytes iccProfile;
};

// Answers, for the picture's displayed size, the smallest fraction of its full resolution
// the caller will draw from (1 = every pixel). Must not throw.
using ScaleChooser = std::function<double(SizeF displayedSize)>;

// Decodes a picture file with the given orientation. JPEG goes through libjpeg-turbo, which
// decodes at 1/2, 1/4 or 1/8 of the full size when the chooser allows it (much less work
// and memory for a picture that is going to be scaled down); every other format (PNG, WebP,
// GIF, TIFF, BMP, CMYK JPEG...) goes through GdkPixbuf at full size. The picture's size in
// points is always the full displayed size.
Result<DecodedPicture> decodePicture(std::span<const std::uint8_t> file, Orientation orientation, const ScaleChooser& chooseScale);

// The largest of 1/8, 2/8, 4/8 and 8/8 that still gives at least the wanted fraction.
int jpegScaleNumerator(double wantedFraction);

} // namespace tsr::picture
