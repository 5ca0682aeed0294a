#pragma once

#include "base/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class TSRCommandDelegate;

// What the HTTP plugin needs from the file side of the system.
namespace httpfiles {

// The MIME type registered for the file name's extension, "application/octet-stream" when
// none is.
std::string mimeTypeForFileName(const std::string& fileName);

// The file entry the page receives for a downloaded file, made by the file plugin ("File")
// of the host; nothing when the host has no file plugin.
std::optional<Value> fileEntryForPath(TSRCommandDelegate& delegate, const std::string& path);

} // namespace httpfiles

} // namespace tsr
