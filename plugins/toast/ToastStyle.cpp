#include "plugins/toast/ToastStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace tsr::toast {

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

// A number, or a text whose leading part reads as one ("20", " 1.5px").
std::optional<double> numberOf(const Value& value)
{
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return std::nullopt;
    return number;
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
    return ((number >> 16) & 0xFF) << 24 | ((number >> 8) & 0xFF) << 16 | (number & 0xFF) << 8 | 0xFF;
}

ToastStyle ToastStyle::fromStyling(const Value& styling)
{
    ToastStyle style;
    if (!styling.is_object())
        return style;
    auto number = [&](const char* key, double& target) {
        if (auto found = styling.find(key); found != styling.end()) {
            if (auto value = numberOf(*found); value && std::isfinite(*value))
                target = *value;
        }
    };
    auto color = [&](const char* key, std::uint32_t& target) {
        if (auto found = styling.find(key); found != styling.end() && found->is_string())
            target = colorFromHexString(found->get_ref<const std::string&>());
    };
    number("opacity", style.opacity);
    color("backgroundColor", style.backgroundColor);
    color("textColor", style.textColor);
    number("cornerRadius", style.cornerRadius);
    number("horizontalPadding", style.horizontalPadding);
    number("verticalPadding", style.verticalPadding);
    number("textSize", style.textSize);
    return style;
}

} // namespace tsr::toast
