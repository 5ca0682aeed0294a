#pragma once

#include "base/CompletionHandler.h"

#include <filesystem>
#include <optional>

namespace tsr {

// The desktop's file chooser over the picture library. Main thread only; the completion
// runs on the main thread exactly once, with the chosen file or nothing when the user
// cancelled.
class LibraryPicker {
public:
    virtual ~LibraryPicker() = default;
    // mediaType: 0 pictures, 1 videos, 2 both. The chooser starts in the folder.
    virtual void pick(long long mediaType, const std::filesystem::path& folder,
        CompletionHandler<void(std::optional<std::filesystem::path>)> completion) = 0;
    // Closes the chooser, if open, answering its completion with nothing.
    virtual void dismiss() = 0;
};

} // namespace tsr
