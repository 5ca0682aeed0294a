#pragma once

#include "plugins/camera/image/Picture.h"
#include "plugins/camera/image/PictureEncoder.h"
#include "plugins/camera/image/PictureMetadata.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <string>

namespace tsr::testing {

// Colours of the four quadrants of a test picture, as stored: red, green / blue, white.
enum class Quadrant : char { Red = 'R', Green = 'G', Blue = 'B', White = 'W', Other = '?' };

// A picture of width x height pixels whose quadrants are red (top left), green (top right),
// blue (bottom left) and white (bottom right).
inline picture::Picture quadrantPicture(int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    const struct { double x, y, r, g, b; } parts[] = {
        { 0, 0, 1, 0, 0 }, { 0.5, 0, 0, 1, 0 }, { 0, 0.5, 0, 0, 1 }, { 0.5, 0.5, 1, 1, 1 },
    };
    for (const auto& part : parts) {
        cairo_set_source_rgb(cr, part.r, part.g, part.b);
        cairo_rectangle(cr, part.x * width, part.y * height, width / 2.0, height / 2.0);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return picture::Picture(surface, picture::Orientation::Up);
}

// The quadrant picture as a JPEG file with the EXIF orientation (1-8) and any extra entries.
inline Bytes quadrantJpeg(int width, int height, int exifOrientation, picture::PictureMetadata metadata = {})
{
    metadata.setOrientation(picture::orientationFromExif(exifOrientation));
    auto bytes = picture::encodeJpeg(quadrantPicture(width, height), 95, metadata.app1Payload());
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : Bytes();
}

// A picture file decoded independently of the plugin (GdkPixbuf, EXIF orientation ignored).
class DecodedImage {
public:
    explicit DecodedImage(const Bytes& file)
    {
        GInputStream* stream = g_memory_input_stream_new_from_data(file.data(), static_cast<gssize>(file.size()), nullptr);
        m_pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
        g_object_unref(stream);
    }
    ~DecodedImage()
    {
        if (m_pixbuf)
            g_object_unref(m_pixbuf);
    }
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    bool valid() const { return m_pixbuf != nullptr; }
    int width() const { return m_pixbuf ? gdk_pixbuf_get_width(m_pixbuf) : 0; }
    int height() const { return m_pixbuf ? gdk_pixbuf_get_height(m_pixbuf) : 0; }
    bool hasAlpha() const { return m_pixbuf && gdk_pixbuf_get_has_alpha(m_pixbuf); }
    std::array<int, 3> pixel(int x, int y) const
    {
        const guchar* p = gdk_pixbuf_read_pixels(m_pixbuf) + y * gdk_pixbuf_get_rowstride(m_pixbuf) + x * gdk_pixbuf_get_n_channels(m_pixbuf);
        return { p[0], p[1], p[2] };
    }
    // The colour at the centre of a quadrant (column 0/1, row 0/1).
    Quadrant quadrant(int column, int row) const
    {
        const auto [r, g, b] = pixel((2 * column + 1) * width() / 4, (2 * row + 1) * height() / 4);
        auto high = [](int v) { return v > 180; };
        auto low = [](int v) { return v < 75; };
        if (high(r) && low(g) && low(b))
            return Quadrant::Red;
        if (low(r) && high(g) && low(b))
            return Quadrant::Green;
        if (low(r) && low(g) && high(b))
            return Quadrant::Blue;
        if (high(r) && high(g) && high(b))
            return Quadrant::White;
        return Quadrant::Other;
    }
    // The four quadrants as text, top left, top right, bottom left, bottom right: "RGBW".
    std::string layout() const
    {
        return { char(quadrant(0, 0)), char(quadrant(1, 0)), char(quadrant(0, 1)), char(quadrant(1, 1)) };
    }

private:
    GdkPixbuf* m_pixbuf = nullptr;
};

} // namespace tsr::testing
