#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

// Compact JSON of an array. Logs "NSArray JSONString error: ..." and returns nothing when
// the value cannot be written (for instance a byte buffer or invalid UTF-8 inside it).
std::optional<std::string> tsr_JSONString(const Value& array);

// Pretty-printed JSON of a dictionary; logs "NSDictionary JSONString error: ..." on failure.
std::optional<std::string> tsr_JSONStringPretty(const Value& dictionary);

// Parses text holding a JSON array or object. Logs
// "NSString JSONObject error: <why>, Malformed Data: <text>" and returns nothing otherwise.
std::optional<Value> tsr_JSONObject(std::string_view text);

// Like tsr_JSONObject but also accepts a bare string, number, boolean or null.
// Logs "NSString JSONObject error: <why>" on failure.
std::optional<Value> tsr_JSONFragment(std::string_view text);

// Writes any JSON value compactly without throwing; nothing for values JSON cannot hold.
std::optional<std::string> writeCompact(const Value& value);

// How page values read as flags: a boolean as itself, a number as true unless it is 0;
// nothing for every other type (the caller's default applies).
std::optional<bool> truthValue(const Value& value);

} // namespace tsr
