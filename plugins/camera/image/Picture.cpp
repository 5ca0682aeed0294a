/*
 * Holds decoded pictures as cairo surfaces with an orientation and a size, and draws them upright
 * into new bitmaps. The pixels stay as stored and the orientation is only a note, until
 * drawPicture applies it as a transformation. The correcting and scaling functions work out a
 * placement in the displayed picture's coordinates and leave the drawing to drawPicture. They
 * return no picture when the placement or the bitmap is impossible.
 */
#include "plugins/camera/image/Picture.h"

#include "base/Log.h"

#include <cairo.h>
#include <cmath>
#include <cstring>

namespace tsr::picture {

// Values outside 1 to 8 count as upright, so a missing or damaged tag does not stop the picture
// from being used. exifValueOfOrientation is the inverse and must change together with this table.
Orientation orientationFromExif(long exifValue)
{
    switch (exifValue) {
    case 2: return Orientation::UpMirrored;
    case 3: return Orientation::Down;
    case 4: return Orientation::DownMirrored;
    case 5: return Orientation::LeftMirrored;
    case 6: return Orientation::Right;
    case 7: return Orientation::RightMirrored;
    case 8: return Orientation::Left;
    default: return Orientation::Up;
    }
}

int exifValueOfOrientation(Orientation orientation)
{
    switch (orientation) {
    case Orientation::Up: return 1;
    case Orientation::UpMirrored: return 2;
    case Orientation::Down: return 3;
    case Orientation::DownMirrored: return 4;
    case Orientation::LeftMirrored: return 5;
    case Orientation::Right: return 6;
    case Orientation::RightMirrored: return 7;
    case Orientation::Left: return 8;
    }
    return 1;
}

// True for the four quarter turns, EXIF 5 to 8, where the stored width is the displayed height.
bool swapsSides(Orientation orientation)
{
    return orientation == Orientation::Left || orientation == Orientation::Right
        || orientation == Orientation::LeftMirrored || orientation == Orientation::RightMirrored;
}

void Picture::SurfaceRelease::operator()(cairo_surface_t* surface) const noexcept
{
    if (surface)
        cairo_surface_destroy(surface);
}

// Takes over the caller's reference to the surface. The size is given separately and need not
// equal the pixel counts.
Picture::Picture(cairo_surface_t* surface, Orientation orientation, SizeF pointSize)
    : m_surface(surface, SurfaceRelease {})
    , m_orientation(orientation)
    , m_size(pointSize)
{
}

Picture::Picture(cairo_surface_t* surface, Orientation orientation)
    : m_surface(surface, SurfaceRelease {})
    , m_orientation(orientation)
{
    const double width = cairo_image_surface_get_width(surface);
    const double height = cairo_image_surface_get_height(surface);
    // The size is that of the displayed picture: 4000 by 3000 stored pixels with Right give 3000
    // by 4000.
    m_size = swapsSides(orientation) ? SizeF { height, width } : SizeF { width, height };
}

Result<Picture> Picture::fromOpaquePixels(const std::uint8_t* pixels, int width, int height, int stride)
{
    // Four bytes per pixel are expected, and a stride larger than width * 4 means padding at the
    // end of each row.
    if (width <= 0 || height <= 0 || stride < width * 4)
        return Error::withMessage("The picture has no pixels.");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // cairo reports failure through a surface in an error state and not through null, and that
    // surface is released like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return Error::withMessage("Not enough memory for the picture.");
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards;
    // otherwise it may work from outdated contents.
    cairo_surface_flush(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    const int targetStride = cairo_image_surface_get_stride(surface);
    // Rows are copied singly because the two strides can differ. The cast keeps the offset from
    // overflowing an int: row 30000 at a stride of 80000 starts at byte 2400000000.
    for (int row = 0; row < height; ++row)
        std::memcpy(target + static_cast<std::size_t>(row) * targetStride, pixels + static_cast<std::size_t>(row) * stride,
            static_cast<std::size_t>(width) * 4);
    cairo_surface_mark_dirty(surface);
    return Picture(surface, Orientation::Up);
}

// These are the stored dimensions, before any turn; size() gives the displayed ones.
int Picture::pixelWidth() const { return cairo_image_surface_get_width(m_surface.get()); }
int Picture::pixelHeight() const { return cairo_image_surface_get_height(m_surface.get()); }
bool Picture::hasAlpha() const { return cairo_image_surface_get_format(m_surface.get()) == CAIRO_FORMAT_ARGB32; }

namespace {

// Maps stored pixel coordinates (u, v) onto the displayed picture's pixel coordinates.
cairo_matrix_t orientationMatrix(Orientation orientation, double width, double height)
{
    // Width and height are the stored ones. For Right with 4000 by 3000, x' = 3000 - v and y' = u,
    // so the stored top left (0, 0) lands at (3000, 0), the top right, and (4000, 3000) lands at
    // (0, 4000), the bottom left.
    cairo_matrix_t m;
    switch (orientation) {
    case Orientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case Orientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, width, 0); break;
    case Orientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, width, height); break;
    case Orientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, height); break;
    // cairo_matrix_init(xx, yx, xy, yy, x0, y0): x' = xx u + xy v + x0, y' = yx u + yy v + y0.
    case Orientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case Orientation::Right: cairo_matrix_init(&m, 0, 1, -1, 0, height, 0); break;
    case Orientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, height, width); break;
    case Orientation::Left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, width); break;
    }
    return m;
}

} // namespace

std::optional<Picture> drawPicture(const Picture& picture, const Placement& placement)
{
    const cairo_format_t format = picture.hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    cairo_surface_t* target = cairo_image_surface_create(format, placement.bitmapWidth, placement.bitmapHeight);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return std::nullopt;
    }
    const double pixelWidth = picture.pixelWidth();
    const double pixelHeight = picture.pixelHeight();
    const bool swapped = swapsSides(picture.orientation());
    // The scale must compare the target rectangle with the picture as displayed, so the sides are
    // exchanged for quarter turns.
    const double shownWidth = swapped ? pixelHeight : pixelWidth;
    const double shownHeight = swapped ? pixelWidth : pixelHeight;

    cairo_t* cr = cairo_create(target);
    const RectF& rect = placement.drawRect;
    // cairo applies the latest transformation to the coordinates first: a stored pixel is turned
    // upright, then scaled, then moved to the rectangle. Another order would scale the wrong axes
    // of a turned picture. A displayed 3000 by 4000 in a rectangle of 1500 by 2000 gets the scale
    // 0.5 on both axes.
    cairo_translate(cr, rect.x, rect.y);
    cairo_scale(cr, rect.width / shownWidth, rect.height / shownHeight);
    const cairo_matrix_t turn = orientationMatrix(picture.orientation(), pixelWidth, pixelHeight);
    cairo_transform(cr, &turn);
    // Set after the transformations, because cairo fixes a source to the coordinate system in
    // force at this moment.
    cairo_set_source_surface(cr, picture.surface(), 0, 0);
    cairo_pattern_t* source = cairo_get_source(cr);
    // Padding keeps the edges from fading into the empty bitmap when the picture is scaled;
    // the good filter averages over the source when shrinking.
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(source, CAIRO_FILTER_GOOD);
    // Copies colour and alpha as they are instead of blending them over the bitmap.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The rectangle always covers the whole bitmap (to fit it is the bitmap, to fill it
    // overflows it), so painting everything paints exactly the picture.
    cairo_paint(cr);
    // A cairo context keeps its first error, so one check covers all the drawing calls; it has to
    // be read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return std::nullopt;
    }
    // The turn is now in the pixels, so the result is Up; keeping the old orientation would turn
    // it twice.
    return Picture(target, Orientation::Up,
        SizeF { static_cast<double>(placement.bitmapWidth), static_cast<double>(placement.bitmapHeight) });
}

std::optional<Picture> correctedForCaptureOrientation(const Picture& picture)
{
    const SizeF size = picture.size();
    // A fractional size is rounded up for the bitmap but drawn as it is: 100.5 by 60 gives a
    // bitmap of 101 by 60, and the edge padding in drawPicture fills the last half column.
    const double width = std::ceil(size.width);
    const double height = std::ceil(size.height);
    // Written as a negated condition so that NaN, which fails every comparison, is rejected too.
    // The upper bound keeps the casts to int in range.
    if (!(width >= 1 && height >= 1 && width <= 65535 && height <= 65535))
        return std::nullopt;
    return drawPicture(picture, Placement { static_cast<int>(width), static_cast<int>(height), RectF { 0, 0, size.width, size.height } });
}

std::optional<Picture> scaledNotCropping(const Picture& picture, SizeF target)
{
    // The placement is computed from the displayed size, since drawPicture handles the turn. A
    // missing placement and a failed drawing are logged alike and both return nothing.
    auto placement = placementScalingNotCropping(picture.size(), target);
    auto scaled = placement ? drawPicture(picture, *placement) : std::nullopt;
    if (!scaled)
        logLine("could not scale image");
    return scaled;
}

std::optional<Picture> scaledAndCropping(const Picture& picture, SizeF target)
{
    // Differs from scaledNotCropping only in the placement: here the rectangle may reach beyond
    // the bitmap, and what lies outside is cut off.
    auto placement = placementScalingAndCropping(picture.size(), target);
    auto scaled = placement ? drawPicture(picture, *placement) : std::nullopt;
    if (!scaled)
        logLine("could not scale image");
    return scaled;
}

} // namespace tsr::picture
