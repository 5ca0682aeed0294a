#pragma once

#include "base/Url.h"

#include <memory>

namespace tsr {

class SafariSheet;

// Makes the sheets. Without one (tests, a platform without web views) the plugin reports
// that the sheet is not available.
class SafariViewPresenter {
public:
    virtual ~SafariViewPresenter() = default;
    virtual std::shared_ptr<SafariSheet> createSheet(const Url& url, bool enterReaderModeIfAvailable) = 0;
};

} // namespace tsr
