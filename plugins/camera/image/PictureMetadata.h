#pragma once

#include "base/Value.h"
#include "plugins/camera/image/Picture.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tsr::picture {

// Where and when a picture was taken, as the location service reports it.
struct GeoLocation {
    double latitude = 0;
    double longitude = 0;
    // Metres above sea level; nothing when unknown.
    std::optional<double> altitude;
    std::chrono::system_clock::time_point timestamp;
};

// A picture's EXIF metadata: the TIFF (first image directory), EXIF and GPS entries, which
// are what travels from a picked picture into the written JPEG. Everything else a file
// carries (thumbnails, maker notes, other directories) is left behind: it describes the
// original file's bytes, not the written ones.
class PictureMetadata {
public:
    PictureMetadata();
    ~PictureMetadata();
    PictureMetadata(const PictureMetadata& other);
    PictureMetadata& operator=(const PictureMetadata& other);
    PictureMetadata(PictureMetadata&&) noexcept;
    PictureMetadata& operator=(PictureMetadata&&) noexcept;

    // The metadata of an encoded picture (JPEG, PNG, WebP, TIFF...). Empty when it has none or
    // cannot be read.
    static PictureMetadata read(std::span<const std::uint8_t> file);
    // What a capture records: when it was taken.
    static PictureMetadata forCapture(std::chrono::system_clock::time_point taken);

    bool empty() const;
    // The EXIF orientation (Up when absent or out of range).
    Orientation orientation() const;
    void setOrientation(Orientation orientation);
    // The pixel size of the written picture.
    void setPixelSize(int width, int height);
    // Replaces the GPS entries by the location, degrees as single-precision values.
    void setLocation(const GeoLocation& location);
    // Keeps only the EXIF sub-dictionary (what a capture's metadata contributes).
    void keepOnlyExif();

    // The value of one entry by its EXIF key ("Exif.GPSInfo.GPSLatitudeRef"), as text.
    std::optional<std::string> text(const std::string& key) const;
    // The entries as a dictionary of key to text, for logs and tests.
    Value toDictionary() const;

    // The payload of a JPEG APP1 segment ("Exif\0\0" and the TIFF structure); empty when
    // there is nothing to write or it cannot fit in one segment.
    Bytes app1Payload() const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace tsr::picture
