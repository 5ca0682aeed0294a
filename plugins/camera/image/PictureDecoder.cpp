/*
 * Turns an encoded picture file into a Cairo-backed `Picture`, using libjpeg for most JPEGs and
 * GdkPixbuf for the rest. `decodePicture` looks at the first bytes. A JPEG goes to `decodeJpeg`,
 * which asks the caller's chooser how much resolution is needed and hands surface, profile and
 * full size back in a `JpegDecodeResult`. CMYK and YCCK files are declined there and fall through
 * to `decodeWithPixbuf`, which ignores the chooser. Whoever receives the result struct owns its
 * raw pointers until `decodePicture` passes the surface to `Picture` and frees the profile.
 */
#include "plugins/camera/image/PictureDecoder.h"

#include "plugins/camera/image/JpegErrors.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>

namespace tsr::picture {

namespace {

// Warnings (a truncated file, extra bytes) are not failures: what could be decoded is kept.
void jpegMessage(j_common_ptr, int) { }

bool isJpeg(std::span<const std::uint8_t> file) { return file.size() > 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF; }

// `NotForThisDecoder` is not an error: it sends the same bytes on to GdkPixbuf.
enum class JpegOutcome { Decoded, Failed, NotForThisDecoder };

// Lives in the caller's frame, so its fields keep their values across the long jump in
// `decodeJpeg`. After `Failed`, both pointers are null and only `message` matters.
struct JpegDecodeResult {
    cairo_surface_t* surface = nullptr;
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    // The full size of the stored pixels, whatever scale they were decoded at.
    unsigned fullWidth = 0;
    unsigned fullHeight = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

// Plain C from setjmp to the end: nothing here has a destructor a long jump could skip.
JpegOutcome decodeJpeg(const std::uint8_t* data, std::size_t size, Orientation orientation, const ScaleChooser& chooseScale,
    JpegDecodeResult& result)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    errors.message[0] = 0;
    // Volatile because it changes between `setjmp` and a possible `longjmp`; without it the
    // cleanup branch could free a stale value.
    JSAMPROW* volatile rows = nullptr;
    // The one cleanup path for failures, reached from libjpeg's error handler and from the
    // explicit jumps below. Each pointer is either null or owned, so it works however far decoding
    // got.
    if (setjmp(errors.jump)) {
        std::free(rows);
        if (result.surface)
            cairo_surface_destroy(result.surface);
        result.surface = nullptr;
        std::free(result.icc);
        result.icc = nullptr;
        std::snprintf(result.message, sizeof result.message, "%s", errors.message);
        jpeg_destroy_decompress(&info);
        return JpegOutcome::Failed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Must come before the header is read: libjpeg discards APP2 markers it was not told to save,
    // and the ICC profile is assembled from them.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // Checked before the profile or surface is allocated, so only the decompressor needs releasing
    // here.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return JpegOutcome::NotForThisDecoder;
    }
    jpeg_read_icc_profile(&info, &result.icc, &result.iccLength);
    result.fullWidth = info.image_width;
    result.fullHeight = info.image_height;
    // The chooser thinks in displayed sizes: a stored 4000 x 3000 picture turned `Left` is offered
    // as 3000 x 4000.
    const bool swapped = swapsSides(orientation);
    const SizeF shown = swapped ? SizeF { double(info.image_height), double(info.image_width) }
                                : SizeF { double(info.image_width), double(info.image_height) };
    // A C++ exception would leave through this function without the cleanup above, hence the rule
    // that the chooser must not throw. A wanted fraction of 0.3 becomes 4/8, so 4000 x 3000
    // decodes to 2000 x 1500.
    info.scale_num = static_cast<unsigned>(jpegScaleNumerator(chooseScale(shown)));
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    // `output_width` and `output_height` hold the scaled size only once decompression has started.
    // Cairo returns an error surface rather than null, so the status is what tells failure.
    result.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    if (cairo_surface_status(result.surface) != CAIRO_STATUS_SUCCESS) {
        std::snprintf(errors.message, sizeof errors.message, "The picture is too large (%u x %u).", info.output_width, info.output_height);
        std::longjmp(errors.jump, 1);
    }
    cairo_surface_flush(result.surface);
    unsigned char* pixels = cairo_image_surface_get_data(result.surface);
    const int stride = cairo_image_surface_get_stride(result.surface);
    rows = static_cast<JSAMPROW*>(std::malloc(sizeof(JSAMPROW) * info.output_height));
    if (!rows) {
        std::snprintf(errors.message, sizeof errors.message, "Not enough memory for the picture.");
        std::longjmp(errors.jump, 1);
    }
    for (unsigned row = 0; row < info.output_height; ++row)
        rows[row] = pixels + static_cast<std::size_t>(row) * stride;
    // One call may deliver fewer rows than requested, so each round resumes at `output_scanline`.
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(rows);
    cairo_surface_mark_dirty(result.surface);
    return JpegOutcome::Decoded;
}

Result<DecodedPicture> decodeWithPixbuf(std::span<const std::uint8_t> file, Orientation orientation)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, file.data(), file.size(), &error);
    // The loader has to be closed before its last reference goes, even after a failed write. The
    // error slot is then withheld, because a `GError` that is already set must not be overwritten.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string message = error ? error->message : "unknown format";
        if (error)
            g_error_free(error);
        g_object_unref(loader);
        return Error::withMessage("The picture could not be read: " + message);
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    // The pixbuf and its pixels belong to the loader, so the loader is released only after the
    // copy.
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_object_unref(loader);
        return Error::withMessage("The picture is too large.");
    }
    cairo_surface_flush(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const guchar* in = source + static_cast<std::size_t>(y) * sourceStride;
        auto* out = reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x, in += channels) {
            // Adding 127 rounds to the nearest value: a colour of 200 at alpha 128 gives 25727 /
            // 255 = 100. At alpha 255 the colour is unchanged.
            const std::uint32_t a = alpha ? in[3] : 255;
            // Cairo keeps colours multiplied by alpha.
            const std::uint32_t r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255, b = (in[2] * a + 127) / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    g_object_unref(loader);
    return DecodedPicture { Picture(surface, orientation), {} };
}

} // namespace

int jpegScaleNumerator(double wantedFraction)
{
    // Steps run from small to large, so the first match is the cheapest decode that suffices. Zero
    // or less gives 1; above 0.5, and also NaN, gives 8.
    for (int numerator : { 1, 2, 4 }) {
        if (numerator / 8.0 >= wantedFraction)
            return numerator;
    }
    return 8;
}

Result<DecodedPicture> decodePicture(std::span<const std::uint8_t> file, Orientation orientation, const ScaleChooser& chooseScale)
{
    if (file.empty())
        return Error::withMessage("The picture file is empty.");
    if (isJpeg(file)) {
        JpegDecodeResult result;
        switch (decodeJpeg(file.data(), file.size(), orientation, chooseScale, result)) {
        case JpegOutcome::Decoded: {
            // Without a profile the pointer is null and the length 0, which makes an empty
            // `Bytes`.
            Bytes icc(result.icc, result.icc + result.iccLength);
            std::free(result.icc);
            const SizeF stored { double(result.fullWidth), double(result.fullHeight) };
            // The size in points comes from the full dimensions, not the surface's, so a reduced
            // decode still reports its original displayed size.
            const SizeF shown = swapsSides(orientation) ? SizeF { stored.height, stored.width } : stored;
            return DecodedPicture { Picture(result.surface, orientation, shown), std::move(icc) };
        }
        case JpegOutcome::Failed:
            return Error::withMessage(std::string("The picture could not be read: ") + result.message);
        case JpegOutcome::NotForThisDecoder:
            break;
        }
    }
    return decodeWithPixbuf(file, orientation);
}

} // namespace tsr::picture
