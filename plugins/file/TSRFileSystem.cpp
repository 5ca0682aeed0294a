#include "plugins/file/TSRFileSystem.h"

namespace tsr {

TSRPluginResult TSRFileSystem::writeAtPosition(const TSRFilesystemURL& url, const std::uint8_t* data, std::size_t size,
    std::uint64_t position)
{
    // The truncation's own answer does not matter: a file that cannot be truncated cannot
    // be written either, and the write says so.
    truncateFileAtURL(url, position);
    return writeToFileAtURL(url, data, size, true);
}

} // namespace tsr
