#pragma once

#include "base/Result.h"
#include "plugins/camera/image/PictureGeometry.h"

#include <cstdint>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace tsr::picture {

// How the stored pixels are turned to appear as the picture is displayed, in the order the
// camera plugin names them (0 up, 1 down, 2 left, 3 right, then the mirrored four). Files
// carry the same flag as their EXIF orientation, 1 to 8.
enum class Orientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

Orientation orientationFromExif(long exifValue);
int exifValueOfOrientation(Orientation orientation);
// Left, Right and their mirrors show the stored pixels on their side: width and height swap.
bool swapsSides(Orientation orientation);

// Pixels in memory (a Cairo image surface, opaque or with premultiplied alpha) with the
// orientation flag and the size in points at which the whole picture is displayed. The pixel
// size may be smaller than the point size when the picture was decoded at a reduced scale:
// drawing always maps the whole picture onto a rectangle in points, as a picture of a higher
// scale factor would be.
class Picture {
public:
    // Takes the surface's reference.
    Picture(cairo_surface_t* surface, Orientation orientation, SizeF pointSize);
    // A picture whose points are its pixels.
    Picture(cairo_surface_t* surface, Orientation orientation);

    // Copies opaque pixels given as rows of 4 bytes per pixel in Cairo's own order (blue,
    // green, red, unused on little-endian machines: GStreamer's BGRx).
    static Result<Picture> fromOpaquePixels(const std::uint8_t* pixels, int width, int height, int stride);

    cairo_surface_t* surface() const { return m_surface.get(); }
    Orientation orientation() const { return m_orientation; }
    // The displayed size in points.
    SizeF size() const { return m_size; }
    int pixelWidth() const;
    int pixelHeight() const;
    bool hasAlpha() const;

private:
    struct SurfaceRelease {
        void operator()(cairo_surface_t* surface) const noexcept;
    };
    std::shared_ptr<cairo_surface_t> m_surface;
    Orientation m_orientation = Orientation::Up;
    SizeF m_size;
};

// A new upright picture: a bitmap of the placement's size into which the whole picture is
// drawn at the placement's rectangle, turned (and mirrored back) by its orientation.
// Nothing when the bitmap cannot be made.
std::optional<Picture> drawPicture(const Picture& picture, const Placement& placement);

// The camera plugin's three pixel operations.
// The stored pixels redrawn so that they appear as the picture is displayed, orientation up,
// at the displayed size; mirrored orientations are mirrored back.
std::optional<Picture> correctedForCaptureOrientation(const Picture& picture);
std::optional<Picture> scaledNotCropping(const Picture& picture, SizeF target);
std::optional<Picture> scaledAndCropping(const Picture& picture, SizeF target);

} // namespace tsr::picture
