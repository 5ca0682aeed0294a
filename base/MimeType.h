#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsr::mime {

// The MIME type the shared MIME database gives the path's file name (by its extension),
// or nothing when the database does not know the name.
std::optional<std::string> preferredMimeTypeForPath(std::string_view path);

// The path's extension in lower case, without the dot; "" when none.
std::string lowercaseExtension(std::string_view path);

} // namespace tsr::mime
