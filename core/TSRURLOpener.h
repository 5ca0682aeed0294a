#pragma once

#include "base/Url.h"

namespace tsr {

// Hands a URL to another application (the desktop's default handler for its scheme).
// Fire and forget: the outcome is not reported.
class TSRURLOpener {
public:
    virtual ~TSRURLOpener() = default;
    virtual void openURL(const Url& url) = 0;

    static TSRURLOpener& shared();
    static void setShared(TSRURLOpener* opener);
};

} // namespace tsr
