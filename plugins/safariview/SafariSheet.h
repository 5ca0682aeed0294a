#pragma once

#include "plugins/safariview/SafariShowOptions.h"
#include "base/Color.h"

#include <memory>

namespace tsr {

class SafariSheetDelegate;

// One system browser sheet: a web page the application shows but cannot script or read,
// with its own website data. Made by the SafariViewPresenter for one URL; the desktop's is
// a window of its own (gtk/). Releasing it takes it away without a word to the delegate.
// Main thread only.
class SafariSheet {
public:
    virtual ~SafariSheet() = default;

    // The plugin, not owned.
    virtual void setDelegate(std::weak_ptr<SafariSheetDelegate> delegate) = 0;
    virtual void setPreferredControlTintColor(const RgbColor& color) = 0;
    virtual void setPreferredBarTintColor(const RgbColor& color) = 0;
    // Loads the page without showing it.
    virtual void loadHidden() = 0;
    // Shows the sheet over the application and loads the page.
    virtual void present(SafariTransition transition, bool animated) = 0;
    // Takes the sheet away (shown or loading hidden); nothing is reported.
    virtual void dismiss(bool animated) = 0;
};

} // namespace tsr
