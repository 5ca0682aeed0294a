#include "core/TSRURLOpener.h"

#include "base/Log.h"

#include <atomic>

namespace tsr {

namespace {

std::atomic<TSRURLOpener*> sharedOpener { nullptr };

// Stands in until the platform installs its opener, so a URL handed out early is at least
// visible in the log instead of vanishing.
class LoggingURLOpener final : public TSRURLOpener {
public:
    void openURL(const Url& url) override { logf("No URL opener installed: {}", url.absoluteString()); }
    void openURLReportingOutcome(const Url& url, std::function<void(bool)> completion) override
    {
        openURL(url);
        if (completion)
            completion(false);
    }
};

} // namespace

TSRURLOpener& TSRURLOpener::shared()
{
    if (TSRURLOpener* opener = sharedOpener.load())
        return *opener;
    static LoggingURLOpener fallback;
    return fallback;
}

void TSRURLOpener::setShared(TSRURLOpener* opener)
{
    sharedOpener.store(opener);
}

} // namespace tsr
