#include "plugins/http/HttpFileSupport.h"

#include "core/TSRCommandDelegate.h"
#include "plugins/file/MimeType.h"
#include "plugins/file/TSRFile.h"

namespace tsr::httpfiles {

std::string mimeTypeForFileName(const std::string& fileName)
{
    return mime::preferredMimeTypeForPath(fileName).value_or("application/octet-stream");
}

std::optional<Value> fileEntryForPath(TSRCommandDelegate& delegate, const std::string& path)
{
    auto file = std::dynamic_pointer_cast<TSRFile>(delegate.getCommandInstance("File"));
    if (!file)
        return std::nullopt;
    return file->getDirectoryEntry(path, false);
}

} // namespace tsr::httpfiles
