#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

// The deepest nesting (arrays and objects, the outermost counting as 1) that the readers
// and writers here accept. The JSON library copies, compares and writes values by recursion
// (only its destructor works without), so a value built from outside text must never be much
// deeper than this: every reader of page input holds to it.
inline constexpr int kMaxJsonDepth = 1000;

// Compact JSON of an array. Logs "NSArray JSONString error: ..." and returns nothing when
// the value cannot be written (for instance a byte buffer or invalid UTF-8 inside it).
std::optional<std::string> tsr_JSONString(const Value& array);

// Pretty-printed JSON of a dictionary; logs "NSDictionary JSONString error: ..." on failure.
std::optional<std::string> tsr_JSONStringPretty(const Value& dictionary);

// Parses text holding a JSON array or object. Logs
// "NSString JSONObject error: <why>, Malformed Data: <text>" (the text cut as cutForLog does)
// and returns nothing otherwise. Like every reader here it refuses nesting deeper than
// kMaxJsonDepth and reads an escaped lone UTF-16 surrogate as U+FFFD.
std::optional<Value> tsr_JSONObject(std::string_view text);

// Like tsr_JSONObject but also accepts a bare string, number, boolean or null.
// Logs "NSString JSONObject error: <why>" on failure.
std::optional<Value> tsr_JSONFragment(std::string_view text);

// Reads JSON text that a page made (a command, a script message, the answer of an
// evaluation): any JSON value, nested at most maxDepth deep, lone surrogates read as U+FFFD.
// Never throws or logs; on failure gives nothing and, when error is given, why. A caller that
// reads part of a larger text passes what is left of kMaxJsonDepth.
std::optional<Value> readPageJson(std::string_view text, std::string* error = nullptr, int maxDepth = kMaxJsonDepth);

// Writes any JSON value compactly without throwing; nothing for values JSON cannot hold.
std::optional<std::string> writeCompact(const Value& value);

// How page values read as flags: a boolean as itself, a number as true unless it is 0;
// nothing for every other type (the caller's default applies).
std::optional<bool> truthValue(const Value& value);

} // namespace tsr
