/*
 * Builds a toast's style by starting from the defaults and overwriting a field just when the
 * page's styling holds a usable value for it, so a bad entry costs that one setting and not the
 * rest.
 */
#include "plugins/toast/ToastStyle.h"

#include "base/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace tsr::toast {

namespace {

// A number, or a text whose leading part reads as one ("20", " 1.5px").
std::optional<double> numberOf(const Value& value)
{
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    // strtod leaves end at the start when it reads nothing. Without that check "px" would count as
    // 0 and replace the default.
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return std::nullopt;
    return number;
}

} // namespace

std::uint32_t colorFromHexString(std::string_view text)
{
    return rgbaFromHexString(text);
}

ToastStyle ToastStyle::fromStyling(const Value& styling)
{
    ToastStyle style;
    if (!styling.is_object())
        return style;
    // With "opacity" as "0.5" and "textSize" as "big", the opacity becomes 0.5 and the text size
    // stays 13. The finite check is needed because strtod also reads "nan" and "inf".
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
