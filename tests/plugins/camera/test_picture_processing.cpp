// Decoding, turning, scaling and encoding pictures made at test time, checked with an
// independent decoder.
#include "CameraTestPictures.h"
#include "plugins/camera/PictureProcessor.h"
#include "plugins/camera/image/PictureDecoder.h"

#include <gtest/gtest.h>

namespace tsr::testing {

using namespace picture;

namespace {

// Sends pictures made in memory through two steps: retrieveImage decodes, turns and scales by the
// options, and encodePicture turns the prepared result into file bytes, with or without metadata.
// The output is read back through DecodedImage for pixels and PictureMetadata::read for EXIF
// entries. process() chains both steps for a picked file, while tests that start from a bitmap or
// inspect the prepared picture call them directly. Other tests check the scale, quality, GPS and
// data URL rules on their own.
TSRPictureOptions libraryOptions()
{
    TSRPictureOptions options;
    options.sourceType = TSRPictureSourceTypePhotoLibrary;
    return options;
}

// The pick carries file bytes and no bitmap, so the decoder is part of what is tested. A failed
// step records a test failure and returns an empty EncodedPicture; EXPECT is used because ASSERT
// cannot return from a function that yields a value.
EncodedPicture process(const Bytes& file, const TSRPictureOptions& options, bool withMetadata = false)
{
    auto prepared = retrieveImage(PickedPicture { file, std::nullopt, {} }, options);
    EXPECT_TRUE(prepared.ok()) << (prepared.ok() ? "" : prepared.error().message);
    if (!prepared)
        return {};
    auto encoded = encodePicture(*prepared, withMetadata);
    EXPECT_TRUE(encoded.ok());
    return encoded.ok() ? encoded.value() : EncodedPicture {};
}

} // namespace

// Every EXIF orientation, mirrored ones included, comes out upright: the stored quadrants
// R G / B W appear as the picture is displayed, the sides swapped for 5 to 8, with the
// orientation "up" in the written file.
TEST(PictureProcessing, CorrectOrientationTurnsEveryExifOrientationUpright)
{
    const struct {
        int exif;
        // Quadrants in reading order: top left, top right, bottom left, bottom right. For
        // orientation 6 the stored R G / B W is turned a quarter clockwise, so B comes to the top
        // left, R to the top right, W to the bottom left and G to the bottom right: "BRWG".
        const char* layout;
    } cases[] = {
        { 1, "RGBW" }, { 2, "GRWB" }, { 3, "WBGR" }, { 4, "BWRG" },
        { 5, "RBGW" }, { 6, "BRWG" }, { 7, "WGBR" }, { 8, "GWRB" },
    };
    for (const auto& c : cases) {
        TSRPictureOptions options = libraryOptions();
        options.correctOrientation = true;
        const EncodedPicture out = process(quadrantJpeg(64, 32, c.exif), options);
        DecodedImage image(out.data);
        ASSERT_TRUE(image.valid()) << "orientation " << c.exif;
        // Orientations 5 to 8 include a quarter turn, so the stored 64 x 32 becomes 32 x 64.
        const bool swapped = c.exif >= 5;
        EXPECT_EQ(image.width(), swapped ? 32 : 64) << "orientation " << c.exif;
        EXPECT_EQ(image.height(), swapped ? 64 : 32) << "orientation " << c.exif;
        EXPECT_EQ(image.layout(), c.layout) << "orientation " << c.exif;
        EXPECT_EQ(PictureMetadata::read(out.data).orientation(), Orientation::Up) << "orientation " << c.exif;
        EXPECT_EQ(out.mimeType, "image/jpeg");
    }
}

// Without correction and without scaling the stored pixels are written as they are and the
// file keeps its orientation, so a viewer shows it the same way; with scaling the picture
// is drawn upright (scaling draws it as displayed), so the flag goes.
TEST(PictureProcessing, OrientationIsKeptOrAppliedButNeverBoth)
{
    const Bytes file = quadrantJpeg(64, 32, 6);
    TSRPictureOptions options = libraryOptions();
    {
        const EncodedPicture out = process(file, options);
        DecodedImage image(out.data);
        EXPECT_EQ(image.width(), 64);
        EXPECT_EQ(image.layout(), "RGBW");
        EXPECT_EQ(PictureMetadata::read(out.data).orientation(), Orientation::Right);
    }
    options.targetSize = { 16, 16 };
    {
        const EncodedPicture out = process(file, options);
        DecodedImage image(out.data);
        // The target applies to the picture as displayed, 32 x 64: the factor is min(16/32, 16/64)
        // = 0.25, giving 8 x 16. Fitting the stored 64 x 32 before turning would give 16 x 8.
        EXPECT_EQ(image.width(), 8);
        EXPECT_EQ(image.height(), 16);
        EXPECT_EQ(image.layout(), "BRWG");
        EXPECT_EQ(PictureMetadata::read(out.data).orientation(), Orientation::Up);
    }
    // PNG keeps no orientation: an unturned PNG would show the picture on its side.
    options.targetSize = {};
    // The target is cleared first, so the turn seen below comes from the choice of PNG and not
    // from scaling.
    options.encodingType = TSRPictureEncodingTypePNG;
    {
        const EncodedPicture out = process(file, options);
        DecodedImage image(out.data);
        EXPECT_EQ(out.mimeType, "image/png");
        EXPECT_EQ(image.width(), 32);
        EXPECT_EQ(image.layout(), "BRWG");
    }
}

TEST(PictureProcessing, ScalesToFitAndToFillFromAReducedDecode)
{
    // 800 x 600 to fit 100 x 100 decodes at 1/8 and needs no drawing; to fill and crop
    // 100 x 100 it is the centre square: red and blue halves on the left, green and white on
    // the right, each a quarter wider than half the crop.
    const Bytes file = quadrantJpeg(800, 600, 1);
    TSRPictureOptions options = libraryOptions();
    options.targetSize = { 100, 100 };
    {
        // The factor is min(100/800, 100/600) = 1/8, and 600/8 gives the height of 75.
        DecodedImage image(process(file, options).data);
        EXPECT_EQ(image.width(), 100);
        EXPECT_EQ(image.height(), 75);
        EXPECT_EQ(image.layout(), "RGBW");
    }
    options.cropToSize = true;
    {
        // Filling takes the larger factor, 100/600 = 1/6: the picture is 133.33 x 100 and loses
        // 16.67 pixels on the left and on the right. The colour border at 66.67 thus lands at 50.
        DecodedImage image(process(file, options).data);
        EXPECT_EQ(image.width(), 100);
        EXPECT_EQ(image.height(), 100);
        EXPECT_EQ(image.layout(), "RGBW");
        // Cropping cut away a sixth on each side: the border between red and green is still
        // in the middle, so the column at 45 % is red and at 55 % green.
        EXPECT_GT(image.pixel(45, 10)[0], 180);
        // Row 10 lies in the upper half, where red meets green. The columns keep 5 pixels away
        // from the border and the limit is 180 rather than 255, because JPEG blurs edges and
        // shifts colours a little.
        EXPECT_GT(image.pixel(55, 10)[1], 180);
    }
    // A target with one side 0 leaves the picture as it is.
    options.targetSize = { 100, 0 };
    {
        // cropToSize is still set from the step before, so this also shows that cropping does
        // nothing without two positive sides.
        DecodedImage image(process(file, options).data);
        EXPECT_EQ(image.width(), 800);
        EXPECT_EQ(image.height(), 600);
    }
}

// The result n stands for a decode at n/8 of the full size. It is the smallest of 1, 2, 4 and 8
// that does not fall below the wanted factor: 0.3 needs 4, since 2/8 = 0.25 would be too small and
// the missing detail would have to be made up when drawing. Factors under 1/8 stay at 1, and
// factors above one stop at 8, the full size.
TEST(PictureProcessing, JpegScaleNumeratorNeverDecodesBelowWhatIsDrawn)
{
    EXPECT_EQ(jpegScaleNumerator(0.25), 2);
    EXPECT_EQ(jpegScaleNumerator(0.126), 2);
    EXPECT_EQ(jpegScaleNumerator(0.125), 1);
    EXPECT_EQ(jpegScaleNumerator(0.01), 1);
    EXPECT_EQ(jpegScaleNumerator(0.3), 4);
    EXPECT_EQ(jpegScaleNumerator(0.51), 8);
    EXPECT_EQ(jpegScaleNumerator(3), 8);
}

// An unchanged library pick ignores the requested quality and gets 100. Editing, a target side or
// orientation correction makes the requested value count, as it does for the camera. The value is
// then rounded and held between 1 and 100.
TEST(PictureProcessing, QualityRule)
{
    struct Case {
        const char* what;
        // The raw source type, 0 for the library and 1 for the camera, as the case labels say.
        long long source;
        double quality;
        bool editing;
        // One positive side is enough to count as a change here: { 10, 0 } keeps quality 30,
        // although such a target does not scale the picture.
        SizeF target;
        bool correct;
        int expected;
    };
    const Case cases[] = {
        { "library pick, nothing changed: full quality whatever was asked", 0, 10, false, {}, false, 100 },
        { "camera at 50", 1, 50, false, {}, false, 50 },
        { "camera at 100", 1, 100, false, {}, false, 100 },
        { "library with editing", 0, 30, true, {}, false, 30 },
        { "library scaled", 0, 30, false, { 10, 10 }, false, 30 },
        { "library with one target side set", 0, 30, false, { 10, 0 }, false, 30 },
        { "library turned upright", 0, 30, false, {}, true, 30 },
        { "quality above 100 is capped", 1, 250, false, {}, false, 100 },
        { "quality 0 is the lowest JPEG quality", 1, 0, false, {}, false, 1 },
        { "fractions round", 1, 49.6, false, {}, false, 50 },
    };
    for (const auto& c : cases) {
        TSRPictureOptions options;
        options.sourceType = c.source;
        options.quality = c.quality;
        options.allowsEditing = c.editing;
        options.targetSize = c.target;
        options.correctOrientation = c.correct;
        EXPECT_EQ(jpegQualityForOptions(options), c.expected) << c.what;
    }
    // The rule reaches the encoder: a camera picture at 10 is much smaller than at 100.
    TSRPictureOptions camera;
    // sourceType keeps its default. The picks below hand over a bitmap instead of file bytes, so
    // no decoding is involved.
    camera.quality = 10;
    auto low = retrieveImage(PickedPicture { std::nullopt, quadrantPicture(256, 256), {} }, camera);
    camera.quality = 100;
    auto high = retrieveImage(PickedPicture { std::nullopt, quadrantPicture(256, 256), {} }, camera);
    ASSERT_TRUE(low && high);
    // The quality is fixed when the picture is prepared, so raising camera.quality to 100
    // afterwards leaves this one at 10.
    EXPECT_EQ(low->jpegQuality, 10);
    EXPECT_LT(encodePicture(*low, false)->data.size(), encodePicture(*high, false)->data.size());
}

TEST(PictureProcessing, PngIsLosslessWhateverTheQuality)
{
    TSRPictureOptions options;
    options.encodingType = TSRPictureEncodingTypePNG;
    options.quality = 10;
    auto prepared = retrieveImage(PickedPicture { std::nullopt, quadrantPicture(40, 40), {} }, options);
    ASSERT_TRUE(prepared);
    const EncodedPicture out = encodePicture(*prepared, false).value();
    DecodedImage image(out.data);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(out.mimeType, "image/png");
    // The quadrants of the 40 x 40 picture meet at 20. Points such as 19,19 and 20,0 touch that
    // border, where a lossy encoder would mix colours, so exact equality is a strict check.
    for (auto [x, y] : { std::pair { 0, 0 }, { 19, 19 }, { 20, 0 }, { 39, 39 }, { 0, 39 } }) {
        const auto expected = x < 20 ? (y < 20 ? std::array { 255, 0, 0 } : std::array { 0, 0, 255 })
                                     : (y < 20 ? std::array { 0, 255, 0 } : std::array { 255, 255, 255 });
        EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
    }
}

TEST(PictureProcessing, PngWithTransparencyKeepsItsAlpha)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(surface);
    // Half transparent, so a lost alpha channel cannot pass for an opaque or an empty picture.
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto png = encodePng(Picture(surface, Orientation::Up));
    ASSERT_TRUE(png);
    TSRPictureOptions options = libraryOptions();
    options.encodingType = TSRPictureEncodingTypePNG;
    // The PNG goes back in as a picked file, so the alpha has to survive the decoding as well as
    // the second encoding.
    const EncodedPicture out = process(*png, options);
    DecodedImage image(out.data);
    EXPECT_TRUE(image.hasAlpha());
    EXPECT_EQ(image.width(), 4);
}

TEST(PictureProcessing, LibraryMetadataIsCarriedWithOrientationAndSizeBroughtUpToDate)
{
    PictureMetadata source;
    // Latitude, longitude, altitude and time. The sign of a coordinate ends up in its reference
    // entry, so the negative longitude is expected as "W" below.
    GeoLocation where { 48.8584, -2.2945, 35.5, std::chrono::system_clock::from_time_t(1700000000) };
    source.setLocation(where);
    Bytes file = quadrantJpeg(64, 32, 6, source);
    // Add a camera model and an exposure the way a real file carries them.
    {
        PictureMetadata withMore = PictureMetadata::read(file);
        // Confirms that the input file really holds the GPS entries; if they are absent later, the
        // processing lost them.
        ASSERT_EQ(withMore.text("Exif.GPSInfo.GPSLatitudeRef"), "N");
    }
    TSRPictureOptions options = libraryOptions();
    options.correctOrientation = true;
    auto prepared = retrieveImage(PickedPicture { file, std::nullopt, {} }, options);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->metadataGathered);

    const PictureMetadata carried = PictureMetadata::read(encodePicture(*prepared, true)->data);
    EXPECT_EQ(carried.text("Exif.GPSInfo.GPSLatitudeRef"), "N");
    EXPECT_EQ(carried.text("Exif.GPSInfo.GPSLongitudeRef"), "W");
    EXPECT_EQ(carried.orientation(), Orientation::Up) << "the pixels were turned: the flag must not turn them again";
    // The source is 64 x 32 with orientation 6, so the upright picture is 32 wide and 64 high, and
    // the EXIF size must follow the new pixels.
    EXPECT_EQ(carried.text("Exif.Photo.PixelXDimension"), "32");
    EXPECT_EQ(carried.text("Exif.Photo.PixelYDimension"), "64");

    // The same prepared picture is encoded again without metadata. Gathering metadata does not
    // mean writing it: the second argument decides, and the location must not reach this file.
    const PictureMetadata bare = PictureMetadata::read(encodePicture(*prepared, false)->data);
    EXPECT_FALSE(bare.text("Exif.GPSInfo.GPSLatitudeRef"));
}

TEST(PictureProcessing, GpsEntriesFromALocation)
{
    struct Case {
        GeoLocation location;
        const char* latitudeRef;
        const char* latitude;
        const char* longitudeRef;
        // Empty means the entry must be absent from the file, which is how an unknown altitude
        // differs from an altitude of 0.
        std::optional<std::string> altitudeRef;
        std::optional<std::string> altitude;
        const char* time;
        const char* date;
    };
    using std::chrono::system_clock;
    // In the first case 3723456789 microseconds are 1 h, 2 min and 3.456789 s, written as 1/1 2/1
    // 3456789/1000000. In the second, -33.75 becomes "S" with 33 degrees and 45 minutes, and -12.5
    // m becomes reference 1 with 1250/100, so the numbers themselves carry no sign. The third has
    // zero coordinates, which count as N and E, and the last second of a day, which must not move
    // to the next date.
    const Case cases[] = {
        { { 52.5, 13.25, 34.0, system_clock::from_time_t(0) + std::chrono::microseconds(3723456789) }, "N", "52/1 30/1 0/10000",
            "E", "0", "3400/100", "1/1 2/1 3456789/1000000", "1970:01:01" },
        { { -33.75, -70.5, -12.5, system_clock::from_time_t(1700000000) }, "S", "33/1 45/1 0/10000", "W", "1", "1250/100",
            "22/1 13/1 20000000/1000000", "2023:11:14" },
        { { 0, 0, std::nullopt, system_clock::from_time_t(86399) }, "N", "0/1 0/1 0/10000", "E", std::nullopt, std::nullopt,
            "23/1 59/1 59000000/1000000", "1970:01:01" },
    };
    for (const auto& c : cases) {
        // The capture time is the present while the locations carry old times, so the expected GPS
        // stamps can only come from the location.
        PictureMetadata metadata = PictureMetadata::forCapture(system_clock::now());
        metadata.setLocation(c.location);
        // Through a written file, as a reader of the picture sees them.
        const PictureMetadata read = PictureMetadata::read(quadrantJpeg(8, 8, 1, metadata));
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSLatitudeRef"), c.latitudeRef);
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSLatitude"), c.latitude);
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSLongitudeRef"), c.longitudeRef);
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSAltitudeRef"), c.altitudeRef);
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSAltitude"), c.altitude);
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSTimeStamp"), c.time);
        EXPECT_EQ(read.text("Exif.GPSInfo.GPSDateStamp"), c.date);
        EXPECT_TRUE(read.text("Exif.Photo.DateTimeOriginal"));
    }
}

TEST(PictureProcessing, DataUrlsAndMimeTypes)
{
    EXPECT_EQ(formatAsDataURI(Bytes { 'a', 'b', 'c' }, "image/png"), "data:image/png;base64,YWJj");
    EXPECT_FALSE(formatAsDataURI(Bytes {}, "image/jpeg")) << "no bytes, no data URL";
    EXPECT_EQ(getMimeForEncoding(0), "image/jpeg");
    EXPECT_EQ(getMimeForEncoding(1), "image/png");
    // An unknown encoding falls back to JPEG here, whereas encodePicture refuses the same value 7
    // with an error.
    EXPECT_EQ(getMimeForEncoding(7), "image/jpeg");
}

TEST(PictureProcessing, FailuresAreErrorsWithAMessage)
{
    TSRPictureOptions options = libraryOptions();
    auto garbage = retrieveImage(PickedPicture { Bytes { 1, 2, 3, 4 }, std::nullopt, {} }, options);
    ASSERT_FALSE(garbage);
    EXPECT_NE(garbage.error().message.find("could not be read"), std::string::npos) << garbage.error().message;

    Bytes truncated = quadrantJpeg(64, 64, 1);
    // The first 40 bytes keep the beginning of a real JPEG file but not its image data, so
    // recognising the format is not enough to succeed.
    truncated.resize(40);
    EXPECT_FALSE(retrieveImage(PickedPicture { truncated, std::nullopt, {} }, options));

    // Preparing the picture still succeeds with this value; the error comes from encodePicture,
    // and its message names the rejected number.
    options.encodingType = 7;
    auto prepared = retrieveImage(PickedPicture { std::nullopt, quadrantPicture(8, 8), {} }, options);
    ASSERT_TRUE(prepared);
    auto encoded = encodePicture(*prepared, false);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message, "Unsupported encodingType 7: use 0 (JPEG) or 1 (PNG).");
}

} // namespace tsr::testing
