#pragma once

#include "base/Result.h"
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

// Where a native path the page gave for a download or an upload leads. A path in one of the
// file plugin's folders (Documents, Library, ...) is taken beneath that folder, so a link
// that another program left there does not lead the file out of it; then an error with a
// message for the page when it would. Any other path, and every path when the host has no
// file plugin, is used as it is.
Result<std::string> nativePathForPage(TSRCommandDelegate& delegate, const std::string& path);

} // namespace httpfiles

} // namespace tsr
