#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace tsr {

// Everything that crosses the bridge is a JSON value. Byte buffers are carried by the
// binary type of the JSON library and are never serialised as such: the bridge turns them
// into array-buffer objects on the way out and back into bytes on the way in.
using Value = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

inline Value makeBytes(Bytes bytes) { return Value::binary(std::move(bytes)); }

} // namespace tsr
