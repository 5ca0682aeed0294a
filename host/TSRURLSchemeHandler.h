#pragma once

#include "host/TSRSchemeFileResponder.h"
#include "host/TSRSchemeTaskHandler.h"

#include <memory>
#include <string>

namespace tsr {

class TSRHost;
class TSRPlugin;
class TSRSchemeTask;

// Answers the application scheme's requests from the web application folder, from absolute
// paths marked with "/_app_file_", or lets a plugin take the request over. A path with a
// ".." segment, however the URL escaped it, is answered as a missing file; links inside the
// web folder are the application's own and are followed. Responses carry
// the content type of the file's extension and forbid caching; media files get a plain
// response that gives their length. Main thread only.
class TSRURLSchemeHandler : public TSRSchemeTaskHandler {
public:
    static constexpr const char* kAbsoluteFilePrefix = TSRSchemeFileResponder::kAbsoluteFilePrefix;

    explicit TSRURLSchemeHandler(std::weak_ptr<TSRHost> host);

    void startURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) override;
    void stopURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) override;

    static std::string getMimeType(const std::string& extension) { return TSRSchemeFileResponder::getMimeType(extension); }
    static bool isMediaExtension(const std::string& extension)
    {
        return TSRSchemeFileResponder::isMediaExtension(extension);
    }

    // The plugin last offered a request; it receives stops. Held weakly: the plugins own
    // the engine that owns this handler, and the engine is itself a plugin.
    std::shared_ptr<TSRPlugin> schemePlugin() const { return m_schemePlugin.lock(); }

private:
    std::weak_ptr<TSRHost> m_host;
    std::weak_ptr<TSRPlugin> m_schemePlugin;
};

} // namespace tsr
