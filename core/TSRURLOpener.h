#pragma once

#include "base/Url.h"

#include <functional>

namespace tsr {

// Hands a URL to another application (the desktop's default handler for its scheme).
class TSRURLOpener {
public:
    virtual ~TSRURLOpener() = default;
    // Fire and forget: the outcome is not reported.
    virtual void openURL(const Url& url) = 0;
    // The same, telling the completion (later, on the main thread) whether some application
    // took the URL. Openers that cannot tell hand it on and report that it was taken.
    virtual void openURLReportingOutcome(const Url& url, std::function<void(bool opened)> completion)
    {
        openURL(url);
        if (completion)
            completion(true);
    }

    static TSRURLOpener& shared();
    static void setShared(TSRURLOpener* opener);
};

} // namespace tsr
