#include "core/TSRPreferences.h"

#include "base/Log.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace tsr {

namespace {

// Number texts in config.xml are written with a decimal point whatever the user's locale.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a text: optional blanks, an optional sign, digits with an
// optional fraction and exponent. Anything else (including hexadecimal, "inf" and "nan")
// does not start a decimal number, so it reads as 0.
float leadingDecimalNumber(const std::string& text)
{
    std::size_t index = 0;
    while (index < text.size() && (text[index] == ' ' || text[index] == '\t' || text[index] == '\n'
               || text[index] == '\r' || text[index] == '\f' || text[index] == '\v'))
        ++index;
    std::size_t numberStart = index;
    if (index < text.size() && (text[index] == '+' || text[index] == '-'))
        ++index;
    bool startsNumber = index < text.size()
        && (isDigit(text[index]) || (text[index] == '.' && index + 1 < text.size() && isDigit(text[index + 1])));
    if (!startsNumber)
        return 0;
    // "0x..." would be read as hexadecimal; its decimal reading is the single 0.
    if (text[index] == '0' && index + 1 < text.size() && (text[index + 1] == 'x' || text[index + 1] == 'X'))
        return 0;
    return strtof_l(text.c_str() + numberStart, nullptr, cLocale());
}

// A double outside the float range has no float value; it saturates to an infinity the
// way a single-precision read of its text would.
float narrowToFloat(double value)
{
    if (std::isnan(value))
        return static_cast<float>(value);
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

Value lowerCasedKeys(Value values)
{
    Value result = Value::object();
    if (!values.is_object())
        return result;
    for (auto& [key, value] : values.items())
        result[toLower(key)] = std::move(value);
    return result;
}

} // namespace

TSRPreferences::TSRPreferences(Value values)
    : m_values(lowerCasedKeys(std::move(values)))
{
}

const Value* TSRPreferences::tessaraSettingForKey(std::string_view key) const
{
    auto found = m_values.find(toLower(key));
    if (found == m_values.end())
        return nullptr;
    return &*found;
}

bool TSRPreferences::tessaraBoolSettingForKey(std::string_view key, bool defaultValue) const
{
    const Value* value = tessaraSettingForKey(key);
    if (!value) {
        logf("The preference key \"{}\" is not defined and will default to \"{}\"", key, defaultValue ? "TRUE" : "FALSE");
        return defaultValue;
    }
    if (value->is_string()) {
        std::string text = toLower(value->get_ref<const std::string&>());
        if (text == "true" || text == "1")
            return true;
        if (text == "false" || text == "0")
            return false;
        return defaultValue;
    }
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number()) {
        double number = value->get<double>();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
        return defaultValue;
    }
    return defaultValue;
}

double TSRPreferences::tessaraFloatSettingForKey(std::string_view key, double defaultValue) const
{
    const Value* value = tessaraSettingForKey(key);
    if (!value)
        return defaultValue;
    if (value->is_string())
        return leadingDecimalNumber(value->get_ref<const std::string&>());
    if (value->is_boolean())
        return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number())
        return narrowToFloat(value->get<double>());
    // Arrays, objects and null have no number reading; the caller's default stands.
    return defaultValue;
}

std::optional<std::string> TSRPreferences::stringForKey(std::string_view key) const
{
    const Value* value = tessaraSettingForKey(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

void TSRPreferences::setTessaraSetting(Value value, std::string_view key)
{
    m_values[toLower(key)] = std::move(value);
}

} // namespace tsr
