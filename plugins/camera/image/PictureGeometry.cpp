/*
 * Computes where a picture lands in a new bitmap when it is scaled to fit or to fill a target.
 * Both functions are pure arithmetic, and both check sides with `usableSide` before converting
 * them to integers.
 */
#include "plugins/camera/image/PictureGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsr::picture {

namespace {

// Beyond this a bitmap could not be allocated anyway; refusing it keeps the integer
// conversions below defined for any page input.
constexpr double kLargestSide = 65535;

// NaN and infinity fail here too, which catches divisions by a zero picture side.
bool usableSide(double side) { return std::isfinite(side) && side >= 1 && side <= kLargestSide; }

} // namespace

bool isScalingTarget(SizeF target) { return target.width > 0 && target.height > 0; }

std::optional<Placement> placementScalingNotCropping(SizeF picture, SizeF target)
{
    double width = target.width;
    double height = target.height;
    if (!(picture == target)) {
        const double widthFactor = target.width / picture.width;
        const double heightFactor = target.height / picture.height;
        // The smaller factor fits both sides: 4000 x 3000 into 1000 x 1000 uses 0.25 and gives
        // 1000 x 750. The caps below absorb rounding that would overshoot the target.
        const double factor = widthFactor > heightFactor ? heightFactor : widthFactor;
        width = std::min(picture.width * factor, target.width);
        height = std::min(picture.height * factor, target.height);
    }
    width = std::trunc(width);
    height = std::trunc(height);
    // Very thin pictures end here: 4000 x 10 into 100 x 100 leaves a height of 0.25, truncated to
    // 0.
    if (!usableSide(width) || !usableSide(height))
        return std::nullopt;
    return Placement { static_cast<int>(width), static_cast<int>(height), RectF { 0, 0, width, height } };
}

std::optional<Placement> placementScalingAndCropping(SizeF picture, SizeF target)
{
    RectF rect { 0, 0, target.width, target.height };
    if (!(picture == target)) {
        const double widthFactor = target.width / picture.width;
        const double heightFactor = target.height / picture.height;
        // The larger factor covers both sides: 4000 x 3000 into 1000 x 1000 gives about 1333 x
        // 1000 at x = -166.7, cutting equal strips left and right.
        const double factor = widthFactor > heightFactor ? widthFactor : heightFactor;
        rect.width = picture.width * factor;
        rect.height = picture.height * factor;
        if (widthFactor > heightFactor)
            rect.y = (target.height - rect.height) * 0.5;
        else if (widthFactor < heightFactor)
            rect.x = (target.width - rect.width) * 0.5;
    }
    const double bitmapWidth = std::ceil(target.width);
    const double bitmapHeight = std::ceil(target.height);
    // The bitmap depends on the target alone, so the rectangle needs its own check against a zero
    // picture side.
    if (!usableSide(bitmapWidth) || !usableSide(bitmapHeight) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
        return std::nullopt;
    return Placement { static_cast<int>(bitmapWidth), static_cast<int>(bitmapHeight), rect };
}

} // namespace tsr::picture
