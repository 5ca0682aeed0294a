#pragma once

#include "base/Value.h"

#include <optional>
#include <string_view>

namespace tsr {

// Reads an XML property list into a Value: dict → object, array → array, string, integer,
// real, true/false → boolean, date → its text, data → bytes. Nothing on malformed input.
std::optional<Value> parsePropertyList(std::string_view xml);

} // namespace tsr
