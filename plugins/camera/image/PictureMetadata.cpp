// exiv2 0.27's headers still use std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "plugins/camera/image/PictureMetadata.h"

#include "base/Log.h"

#include <cmath>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <mutex>

namespace tsr::picture {

namespace {

// The largest payload one JPEG segment holds: 65,535 minus the length field.
constexpr std::size_t kLargestApp1Payload = 65533;
// The prefix that marks an APP1 segment as EXIF. It is an array of exactly six bytes, not a
// terminated string, so `sizeof` gives the length to copy.
const char kExifHeader[6] = { 'E', 'x', 'i', 'f', 0, 0 };

// The log level is global to Exiv2, so it is set once per process, whichever of `read` and
// `app1Payload` runs first.
void quietLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// Decides which entries `read` keeps. Other groups, such as the embedded thumbnail's, are dropped,
// and so is the raw maker note although it sits in the `Photo` group.
bool carried(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group == "Photo")
        return datum.key() != "Exif.Photo.MakerNote";
    return group == "Image" || group == "GPSInfo" || group == "Iop";
}

// Degrees as degrees, minutes and seconds, the form GPS entries are written in.
std::string degreesValue(float degrees)
{
    // The sign is dropped because `setLocation` stores it as a hemisphere letter. For 12.5078125
    // the remainder is 30.46875 minutes, then 28.125 seconds, giving "12/1 30/1 281250/10000".
    const double value = std::fabs(static_cast<double>(degrees));
    const double whole = std::floor(value);
    const double minutesAll = (value - whole) * 60.0;
    const double minutes = std::floor(minutesAll);
    const double seconds = (minutesAll - minutes) * 60.0;
    const long secondsScaled = std::lround(seconds * 10000.0);
    return std::to_string(static_cast<long>(whole)) + "/1 " + std::to_string(static_cast<long>(minutes)) + "/1 "
        + std::to_string(secondsScaled) + "/10000";
}

} // namespace

// Holds the Exiv2 container behind `m_data`. That pointer is never null, and the methods
// dereference it without checking.
struct PictureMetadata::Data {
    Exiv2::ExifData exif;
};

PictureMetadata::PictureMetadata()
    : m_data(std::make_unique<Data>())
{
}
PictureMetadata::~PictureMetadata() = default;
PictureMetadata::PictureMetadata(const PictureMetadata& other)
    : m_data(std::make_unique<Data>(*other.m_data))
{
}
// The copy is complete before the old data is released, so an exception while copying leaves this
// object unchanged.
PictureMetadata& PictureMetadata::operator=(const PictureMetadata& other)
{
    if (this != &other)
        m_data = std::make_unique<Data>(*other.m_data);
    return *this;
}
// The source receives a fresh empty `Data` instead of null, so a moved-from object can still be
// used and copied.
PictureMetadata::PictureMetadata(PictureMetadata&& other) noexcept
    : m_data(std::exchange(other.m_data, std::make_unique<Data>()))
{
}
// Swapping keeps both pointers non-null; the source ends up with this object's former entries.
PictureMetadata& PictureMetadata::operator=(PictureMetadata&& other) noexcept
{
    std::swap(m_data, other.m_data);
    return *this;
}

// Metadata is treated as optional: an empty or unreadable file yields an empty object, not an
// error. Entries are copied into the result, which therefore doesn't depend on `file` afterwards.
PictureMetadata PictureMetadata::read(std::span<const std::uint8_t> file)
{
    quietLibrary();
    PictureMetadata metadata;
    if (file.empty())
        return metadata;
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (!image.get())
            return metadata;
        image->readMetadata();
        for (const auto& datum : image->exifData()) {
            if (carried(datum))
                metadata.m_data->exif.add(datum);
        }
    } catch (const std::exception& error) {
        logf("Can't read image metadata: {}", error.what());
        // Returns a new object so that entries gathered before the exception are not passed on as
        // a partial set.
        return PictureMetadata();
    }
    return metadata;
}

PictureMetadata PictureMetadata::forCapture(std::chrono::system_clock::time_point taken)
{
    PictureMetadata metadata;
    // The time is written as local time, in EXIF's form with colons in the date as well. These two
    // entries carry no time zone.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(taken);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    metadata.m_data->exif["Exif.Photo.DateTimeOriginal"] = std::string(text);
    metadata.m_data->exif["Exif.Photo.DateTimeDigitized"] = std::string(text);
    return metadata;
}

bool PictureMetadata::empty() const { return m_data->exif.empty(); }

Orientation PictureMetadata::orientation() const
{
    // A missing entry, or one without a value, counts as upright; the count is checked before the
    // first component is read.
    auto found = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == m_data->exif.end() || found->count() == 0)
        return Orientation::Up;
    return orientationFromExif(found->toLong());
}

void PictureMetadata::setOrientation(Orientation orientation)
{
    // The integer's width selects the entry's type: 16 bits make a SHORT, as EXIF requires for
    // orientation. Assignment replaces an existing entry or creates one.
    m_data->exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(exifValueOfOrientation(orientation));
}

void PictureMetadata::setPixelSize(int width, int height)
{
    m_data->exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
    m_data->exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
}

void PictureMetadata::setLocation(const GeoLocation& location)
{
    auto& exif = m_data->exif;
    // Old GPS entries go first, so that an earlier altitude, for example, cannot remain beside the
    // new position. `erase` returns the next valid iterator, which is why the loop has no
    // increment of its own.
    for (auto it = exif.begin(); it != exif.end();)
        it = it->groupName() == "GPSInfo" ? exif.erase(it) : std::next(it);
    // Byte and rational entries need values of their own type.
    Exiv2::Value::AutoPtr version = Exiv2::Value::create(Exiv2::unsignedByte);
    version->read("2 2 0 0");
    exif["Exif.GPSInfo.GPSVersionID"].setValue(version.get());

    // The hemisphere letter and the degrees both come from this narrowed value, so they agree with
    // each other.
    const float latitude = static_cast<float>(location.latitude);
    const float longitude = static_cast<float>(location.longitude);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string(latitude < 0 ? "S" : "N");
    Exiv2::Value::AutoPtr latitudeValue = Exiv2::Value::create(Exiv2::unsignedRational);
    latitudeValue->read(degreesValue(latitude));
    exif["Exif.GPSInfo.GPSLatitude"].setValue(latitudeValue.get());
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string(longitude < 0 ? "W" : "E");
    Exiv2::Value::AutoPtr longitudeValue = Exiv2::Value::create(Exiv2::unsignedRational);
    longitudeValue->read(degreesValue(longitude));
    exif["Exif.GPSInfo.GPSLongitude"].setValue(longitudeValue.get());

    // An absent or non-finite altitude writes no altitude entries at all. The sign goes into the
    // reference and the size into hundredths: -12.34 becomes reference 1 and "1234/100".
    if (location.altitude && std::isfinite(*location.altitude)) {
        const float altitude = static_cast<float>(*location.altitude);
        Exiv2::Value::AutoPtr reference = Exiv2::Value::create(Exiv2::unsignedByte);
        reference->read(altitude < 0 ? "1" : "0");
        exif["Exif.GPSInfo.GPSAltitudeRef"].setValue(reference.get());
        Exiv2::Value::AutoPtr altitudeValue = Exiv2::Value::create(Exiv2::unsignedRational);
        altitudeValue->read(std::to_string(std::lround(std::fabs(altitude) * 100.0f)) + "/100");
        exif["Exif.GPSInfo.GPSAltitude"].setValue(altitudeValue.get());
    }

    // Time and date in UTC, the time to the microsecond.
    const auto sinceEpoch = location.timestamp.time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    // Division truncates toward zero, so times before the epoch need one second less to keep the
    // fraction non-negative: -1,500,000 microseconds become -2 seconds plus 500,000.
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
    const long fraction = static_cast<long>(micros - static_cast<long long>(seconds) * 1000000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    Exiv2::Value::AutoPtr time = Exiv2::Value::create(Exiv2::unsignedRational);
    // Seconds and fraction share one rational: 7 seconds and 250,000 microseconds give
    // "7250000/1000000".
    time->read(std::to_string(utc.tm_hour) + "/1 " + std::to_string(utc.tm_min) + "/1 "
        + std::to_string(static_cast<long long>(utc.tm_sec) * 1000000 + fraction) + "/1000000");
    exif["Exif.GPSInfo.GPSTimeStamp"].setValue(time.get());
    char date[16];
    std::strftime(date, sizeof date, "%Y:%m:%d", &utc);
    exif["Exif.GPSInfo.GPSDateStamp"] = std::string(date);
}

// Keeps the `Photo` group only. The orientation entry is in `Image` and goes too, so `orientation`
// answers `Up` until `setOrientation` is called again.
void PictureMetadata::keepOnlyExif()
{
    auto& exif = m_data->exif;
    for (auto it = exif.begin(); it != exif.end();)
        it = it->groupName() == "Photo" ? std::next(it) : exif.erase(it);
}

std::optional<std::string> PictureMetadata::text(const std::string& key) const
{
    // Building the key throws when Exiv2 doesn't recognise the name, so an unknown key and an
    // absent entry both give nothing.
    try {
        auto found = m_data->exif.findKey(Exiv2::ExifKey(key));
        if (found == m_data->exif.end())
            return std::nullopt;
        return found->value().toString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Value PictureMetadata::toDictionary() const
{
    Value dictionary = Value::object();
    // Values use Exiv2's text form, so numbers become strings and a rational reads like "1/100".
    for (const auto& datum : m_data->exif)
        dictionary[datum.key()] = datum.value().toString();
    return dictionary;
}

// An empty result makes `encodeJpeg` write no EXIF segment.
Bytes PictureMetadata::app1Payload() const
{
    if (m_data->exif.empty())
        return {};
    quietLibrary();
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, m_data->exif);
        // The header counts toward the limit, leaving 65,527 bytes for the encoded block. A larger
        // block is left out whole, orientation included, since a cut one would have broken
        // offsets.
        if (blob.empty() || blob.size() + sizeof kExifHeader > kLargestApp1Payload) {
            logf("Camera: the picture's metadata ({} bytes) does not fit in a JPEG segment and is left out", blob.size());
            return {};
        }
        Bytes payload(kExifHeader, kExifHeader + sizeof kExifHeader);
        payload.insert(payload.end(), blob.begin(), blob.end());
        return payload;
    } catch (const std::exception& error) {
        logf("Camera: the picture's metadata cannot be written: {}", error.what());
        return {};
    }
}

} // namespace tsr::picture
