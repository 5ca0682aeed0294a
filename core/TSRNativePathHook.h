#pragma once

#include "base/Result.h"

#include <string>

namespace tsr {

// A plugin that keeps the page's files beneath folders (the file plugin): other plugins that
// write or read native paths the page gave (downloads, uploads) ask it where such a path
// leads, so a link another program left inside one of those folders does not take the file
// out of it.
class TSRNativePathHook {
public:
    virtual ~TSRNativePathHook() = default;
    // When one of the plugin's file systems that keep paths beneath their root (Documents,
    // Library, ...) holds the path: the native path found beneath that root, or an error
    // (EXDEV when it leads out of the root). Any other path comes back as it is.
    virtual Result<std::string> nativePathBeneathRoot(const std::string& path) const = 0;
};

} // namespace tsr
