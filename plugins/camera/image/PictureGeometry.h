#pragma once

#include <optional>

namespace tsr::picture {

// A size in points: the picture's size as it is displayed, or a size the page asked for.
struct SizeF {
    double width = 0;
    double height = 0;
    bool operator==(const SizeF&) const = default;
};

struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const RectF&) const = default;
};

// Where a picture of some size is drawn into a new bitmap: the bitmap's size in whole
// pixels and the rectangle the whole picture is drawn into (parts outside are cut off).
struct Placement {
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    RectF drawRect;
};

// Both dimensions greater than zero: only then is a picture scaled.
bool isScalingTarget(SizeF target);

// Scale to fit: the whole picture inside the target, aspect ratio kept. Equal sizes give the
// target; otherwise the smaller of the two factors, each side capped by the target's, both
// truncated toward zero. Nothing when the result has no pixels.
std::optional<Placement> placementScalingNotCropping(SizeF picture, SizeF target);

// Scale to fill and crop: the larger factor, the picture centred on the axis that
// overflows, drawn into a bitmap of the target's size (fractional sizes round up to whole
// pixels). Nothing when the result has no pixels.
std::optional<Placement> placementScalingAndCropping(SizeF picture, SizeF target);

} // namespace tsr::picture
