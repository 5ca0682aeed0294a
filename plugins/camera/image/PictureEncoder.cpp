/*
 * Writes a picture's stored pixels as JPEG or PNG bytes without applying its orientation.
 * `encodeJpeg` flushes the surface, clamps the quality and lets `compress` fill a `JpegOutput`,
 * whose malloc'ed buffer it copies and frees. `encodePng` lets Cairo push its output piece by
 * piece through `appendToBytes`. Both report failure as an `Error` carrying the library's message.
 */
#include "plugins/camera/image/PictureEncoder.h"

#include "plugins/camera/image/JpegErrors.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace tsr::picture {

namespace {

// Kept in the caller's frame so that its contents stay defined after a long jump. `buffer` and
// `size` describe the finished file only once `jpeg_finish_compress` has run.
struct JpegOutput {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

// Plain C from setjmp to the end: nothing here has a destructor a long jump could skip.
bool compress(cairo_surface_t* surface, int quality, const std::uint8_t* exif, std::size_t exifSize, const std::uint8_t* icc,
    std::size_t iccSize, JpegOutput& output)
{
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    if (setjmp(errors.jump)) {
        std::snprintf(output.message, sizeof output.message, "%s", errors.message);
        jpeg_destroy_compress(&info);
        std::free(output.buffer);
        output.buffer = nullptr;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output.buffer, &output.size);
    info.image_width = static_cast<JDIMENSION>(cairo_image_surface_get_width(surface));
    info.image_height = static_cast<JDIMENSION>(cairo_image_surface_get_height(surface));
    info.input_components = 4;
    // Premultiplied pixels read as plain colour: transparent parts come out as if drawn on black.
    info.in_color_space = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ? JCS_EXT_BGRA : JCS_EXT_BGRX;
    // Derives its settings from `in_color_space`, so that must be set first; the quality follows
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only after the start call and before the first scanline. EXIF
    // must fit one segment, the limit `app1Payload` keeps, while the profile may be split over
    // several.
    if (exifSize > 0)
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, static_cast<unsigned>(exifSize));
    if (iccSize > 0)
        jpeg_write_icc_profile(&info, icc, static_cast<unsigned>(iccSize));
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels + static_cast<std::size_t>(info.next_scanline) * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Cairo calls this repeatedly with consecutive chunks; `closure` is the `Bytes` in `encodePng`.
cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

Result<Bytes> encodeJpeg(const Picture& picture, int quality, std::span<const std::uint8_t> exifPayload,
    std::span<const std::uint8_t> iccProfile)
{
    cairo_surface_t* surface = picture.surface();
    // Pending drawing must reach memory before `compress` reads the pixels directly.
    cairo_surface_flush(surface);
    JpegOutput output;
    // Out-of-range qualities are clamped, not refused: 0 becomes 1 and 150 becomes 100.
    if (!compress(surface, quality < 1 ? 1 : quality > 100 ? 100 : quality, exifPayload.data(), exifPayload.size(), iccProfile.data(),
            iccProfile.size(), output))
        return Error::withMessage(std::string("The picture could not be encoded: ") + output.message);
    Bytes bytes(output.buffer, output.buffer + output.size);
    std::free(output.buffer);
    return bytes;
}

Result<Bytes> encodePng(const Picture& picture)
{
    Bytes bytes;
    cairo_surface_flush(picture.surface());
    const cairo_status_t status = cairo_surface_write_to_png_stream(picture.surface(), appendToBytes, &bytes);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error::withMessage(std::string("The picture could not be encoded: ") + cairo_status_to_string(status));
    return bytes;
}

} // namespace tsr::picture
