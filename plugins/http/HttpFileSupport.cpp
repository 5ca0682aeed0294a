/*
 * Answers the HTTP plugin's file questions by asking the host's "File" plugin through two separate
 * interfaces, and falls back to a plain answer when the lookup yields nothing usable.
 */
#include "plugins/http/HttpFileSupport.h"

#include "base/MimeType.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRNativePathHook.h"
#include "core/TSRPlugin.h"

#include <cerrno>
#include <cstring>

namespace tsr::httpfiles {

std::string mimeTypeForFileName(const std::string& fileName)
{
    return mime::preferredMimeTypeForPath(fileName).value_or("application/octet-stream");
}

std::optional<Value> fileEntryForPath(TSRCommandDelegate& delegate, const std::string& path)
{
    // The cast gives null both when no such plugin exists and when it lacks this interface, so one
    // test covers both.
    auto file = std::dynamic_pointer_cast<TSRFileEntryHook>(delegate.getCommandInstance("File"));
    if (!file)
        return std::nullopt;
    return file->getDirectoryEntry(path, false);
}

Result<std::string> nativePathForPage(TSRCommandDelegate& delegate, const std::string& path)
{
    auto file = std::dynamic_pointer_cast<TSRNativePathHook>(delegate.getCommandInstance("File"));
    if (!file)
        return path;
    auto beneath = file->nativePathBeneathRoot(path);
    if (beneath)
        return beneath;
    // The error code is an errno value; EXDEV gets its own text because strerror would speak of a
    // cross-device link, which tells the page nothing about symbolic links.
    const int code = beneath.error().code;
    return Error::withCode(code,
        code == EXDEV ? std::string("The path leads out of its folder through a symbolic link") : std::strerror(code));
}

} // namespace tsr::httpfiles
