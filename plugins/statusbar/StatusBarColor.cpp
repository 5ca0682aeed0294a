#include "plugins/statusbar/StatusBarColor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace tsr::statusbar {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::uint32_t gray(double white, double alpha = 1.0)
{
    const auto level = static_cast<std::uint32_t>(white * 255.0 + 0.5);
    const auto opacity = static_cast<std::uint32_t>(alpha * 255.0 + 0.5);
    return level << 24 | level << 16 | level << 8 | opacity;
}

std::uint32_t rgb(double red, double green, double blue)
{
    auto channel = [](double value) { return static_cast<std::uint32_t>(value * 255.0 + 0.5); };
    return channel(red) << 24 | channel(green) << 16 | channel(blue) << 8 | 0xFF;
}

} // namespace

std::uint32_t colorFromHexString(std::string_view text)
{
    std::size_t i = text.empty() ? 0 : 1;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hexDigit(text[i + 2]) >= 0)
        i += 2;
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        value = std::min(kLargest, value * 16 + static_cast<std::uint64_t>(digit));
    }
    const auto number = static_cast<std::uint32_t>(value);
    const std::uint32_t red = (number >> 16) & 0xFF;
    const std::uint32_t green = (number >> 8) & 0xFF;
    const std::uint32_t blue = number & 0xFF;
    return red << 24 | green << 16 | blue << 8 | 0xFF;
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
    for (const auto& [known, color] : colors) {
        if (known == name)
            return color;
    }
    return std::nullopt;
}

} // namespace tsr::statusbar
