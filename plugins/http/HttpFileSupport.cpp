#include "plugins/http/HttpFileSupport.h"

#include "base/MimeType.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPlugin.h"

namespace tsr::httpfiles {

std::string mimeTypeForFileName(const std::string& fileName)
{
    return mime::preferredMimeTypeForPath(fileName).value_or("application/octet-stream");
}

std::optional<Value> fileEntryForPath(TSRCommandDelegate& delegate, const std::string& path)
{
    auto file = std::dynamic_pointer_cast<TSRFileEntryHook>(delegate.getCommandInstance("File"));
    if (!file)
        return std::nullopt;
    return file->getDirectoryEntry(path, false);
}

} // namespace tsr::httpfiles
