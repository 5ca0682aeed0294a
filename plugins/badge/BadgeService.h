#pragma once

#include <functional>

namespace tsr {

// Where the application's badge is shown, and whether it may be. The program uses the
// launcher-entry signal on the session bus (LauncherEntryBadge); tests record calls.
// Main thread only.
class BadgeService {
public:
    virtual ~BadgeService() = default;
    // Shows the number on the application's launcher icon; 0 (or less) hides it.
    virtual void showCount(long long count) = 0;
    // Answers (on the main thread, possibly later) whether badges are permitted.
    virtual void badgesPermitted(std::function<void(bool)> done) = 0;
};

} // namespace tsr
