#pragma once

#include "base/Url.h"

#include <memory>

namespace tsr {

class TSRSchemeTask;

// Answers the web view's "tsrfile" requests from the file plugin's file systems, so a page
// can show a stored file directly (<img src="tsrfile://localhost/persistent/a.png">). The
// file is read on the background queue; the answer (its bytes, its MIME type and
// "Cache-Control: no-cache", or a 404) is given on the main thread.
class TSRFilesystemURLProtocol {
public:
    static constexpr const char* scheme() { return "tsrfile"; }
    static bool canInitWithRequest(const Url& url);
    // Two requests are the same resource when everything after the scheme's ":" is equal.
    static bool requestIsCacheEquivalent(const Url& first, const Url& second);
    static void startLoading(const std::shared_ptr<TSRSchemeTask>& task);
    // A stopped task drops its answer on its own; nothing is in flight to cancel.
    static void stopLoading(const std::shared_ptr<TSRSchemeTask>& task) { (void)task; }
};

} // namespace tsr
