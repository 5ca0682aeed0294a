#pragma once

#include "base/Text.h"
#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

// The preferences from config.xml: keys are stored and looked up in lower case.
class TSRPreferences {
public:
    TSRPreferences() = default;
    explicit TSRPreferences(Value values);

    // The value under the lower-cased key, or nullptr.
    const Value* tessaraSettingForKey(std::string_view key) const;
    // "true"/"1" and "false"/"0" (any case) and numbers 1/0 read as booleans; anything
    // else gives the default. An absent key logs that it defaults.
    bool tessaraBoolSettingForKey(std::string_view key, bool defaultValue) const;
    // The leading decimal number of a text (0 for none) as a float; the default when absent.
    double tessaraFloatSettingForKey(std::string_view key, double defaultValue) const;
    // Text of a string value; nothing when absent or not a string.
    std::optional<std::string> stringForKey(std::string_view key) const;
    void setTessaraSetting(Value value, std::string_view key);

    const Value& values() const { return m_values; }
    bool empty() const { return m_values.empty(); }

private:
    Value m_values = Value::object();
};

} // namespace tsr
