#pragma once

namespace tsr {

// What the sheet tells the Safari view plugin. Main thread only.
class SafariSheetDelegate {
public:
    virtual ~SafariSheetDelegate() = default;
    // The user closed the sheet with its done button (or the window's close button); the
    // sheet has gone away by itself.
    virtual void safariViewControllerDidFinish() = 0;
    // The sheet's first load ended, well or not.
    virtual void didCompleteInitialLoad(bool succeeded) = 0;
};

} // namespace tsr
