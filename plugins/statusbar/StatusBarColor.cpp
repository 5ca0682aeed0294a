/*
 * Turns colour text and colour names into the packed 0xRRGGBBAA numbers the strip takes.
 * Hexadecimal text goes straight to the shared parser, while names are looked up in a table whose
 * entries are packed from fractions between 0 and 1.
 */
#include "plugins/statusbar/StatusBarColor.h"

#include "base/Color.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace tsr::statusbar {

namespace {

std::uint32_t gray(double white, double alpha = 1.0)
{
    // Adding 0.5 before the cast rounds to the nearest step: a white of 0.5 gives 127.5 + 0.5 =
    // 128, so "gray" is 0x808080FF.
    const auto level = static_cast<std::uint32_t>(white * 255.0 + 0.5);
    const auto opacity = static_cast<std::uint32_t>(alpha * 255.0 + 0.5);
    return level << 24 | level << 16 | level << 8 | opacity;
}

std::uint32_t rgb(double red, double green, double blue)
{
    // Brown shows the packing: 0.6, 0.4 and 0.2 become 153, 102 and 51, which give 0x996633FF.
    auto channel = [](double value) { return static_cast<std::uint32_t>(value * 255.0 + 0.5); };
    return channel(red) << 24 | channel(green) << 16 | channel(blue) << 8 | 0xFF;
}

} // namespace

std::uint32_t colorFromHexString(std::string_view text)
{
    return rgbaFromHexString(text);
}

std::optional<std::uint32_t> colorFromName(std::string_view name)
{
    static const std::array<std::pair<std::string_view, std::uint32_t>, 15> colors { {
        { "black", gray(0) },
        { "darkGray", gray(1.0 / 3.0) },
        { "lightGray", gray(2.0 / 3.0) },
        { "white", gray(1) },
        { "gray", gray(0.5) },
        { "red", rgb(1, 0, 0) },
        { "green", rgb(0, 1, 0) },
        { "blue", rgb(0, 0, 1) },
        { "cyan", rgb(0, 1, 1) },
        { "yellow", rgb(1, 1, 0) },
        { "magenta", rgb(1, 0, 1) },
        { "orange", rgb(1, 0.5, 0) },
        { "purple", rgb(0.5, 0, 0.5) },
        { "brown", rgb(0.6, 0.4, 0.2) },
        { "clear", gray(0, 0) },
    } };
    // "clear" is found here with the value 0, so callers must test the optional and not the
    // number.
    for (const auto& [known, color] : colors) {
        if (known == name)
            return color;
    }
    return std::nullopt;
}

} // namespace tsr::statusbar
