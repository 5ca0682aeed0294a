/*
 * Turns the argument list of a takePicture call into a TSRPictureOptions. Each argument is read by
 * its fixed position, and the numeric ones share a single conversion, in which a value of the
 * wrong type gives a default instead of an error. No enum range is checked here, so readers of the
 * struct must expect numbers outside the named ones.
 */
#include "plugins/camera/TSRPictureOptions.h"

#include "core/TSRInvokedUrlCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tsr {

namespace {

// Numbers as the page sent them; booleans count as 1 and 0.
std::optional<double> numberOf(const Value& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

long long integerOf(const Value& value, long long defaultValue)
{
    auto number = numberOf(value);
    if (!number || !std::isfinite(*number))
        return defaultValue;
    // The limit sits just below the largest long long (about 9.22e18), because casting a double
    // outside that range is undefined. So 1.9 gives 1, -1.9 gives -1 and 1e30 gives 9.0e18.
    constexpr double limit = 9.0e18;
    return static_cast<long long>(std::trunc(std::clamp(*number, -limit, limit)));
}

long long integerArgument(const TSRInvokedUrlCommand& command, std::size_t index, long long defaultValue)
{
    return integerOf(command.argumentAtIndex(index), defaultValue);
}

// The quality is kept as the number the page sent; text that is a whole number ("80")
// counts as that number, anything else leaves the default.
double qualityArgument(const TSRInvokedUrlCommand& command)
{
    const Value value = command.argumentAtIndex(0, Value(50));
    if (auto number = numberOf(value); number && std::isfinite(*number))
        return *number;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // Parsing must reach the end of the text, so "80%" falls back to 50. Empty text needs its
        // own test: strtod stops at its terminator and would otherwise yield 0.
        if (!text.empty() && end && *end == '\0' && std::isfinite(parsed))
            return parsed;
    }
    return 50;
}

} // namespace

TSRPictureOptions TSRPictureOptions::createFromTakePictureArguments(const TSRInvokedUrlCommand& command)
{
    TSRPictureOptions options;
    options.quality = qualityArgument(command);
    options.destinationType = integerArgument(command, 1, TSRPictureDestinationTypeFileUri);
    options.sourceType = integerArgument(command, 2, TSRPictureSourceTypeCamera);
    const auto width = numberOf(command.argumentAtIndex(3));
    const auto height = numberOf(command.argumentAtIndex(4));
    // A width without a height, or the reverse, leaves targetSize at its default.
    if (width && height)
        options.targetSize = picture::SizeF { static_cast<double>(static_cast<float>(*width)), static_cast<double>(static_cast<float>(*height)) };
    options.encodingType = integerArgument(command, 5, TSRPictureEncodingTypeJPEG);
    options.mediaType = integerArgument(command, 6, TSRPictureMediaTypePicture);
    options.allowsEditing = command.boolArgument(7, false);
    options.correctOrientation = command.boolArgument(8, false);
    options.saveToPhotoAlbum = command.boolArgument(9, false);
    const Value popover = command.argumentAtIndex(10);
    options.popoverOptions = popover.is_object() ? popover : Value();
    options.cameraDirection = integerArgument(command, 11, TSRCameraDirectionRear);
    return options;
}

} // namespace tsr
