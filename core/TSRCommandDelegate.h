#pragma once

#include "base/Url.h"
#include "core/TSRPreferences.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class TSRPlugin;
class TSRPluginResult;

// The plugins' channel back into the host: results and scripts into the page, background
// work, resources of the web application folder, other plugins and the preferences.
class TSRCommandDelegate {
public:
    using UrlTransformer = std::function<Url(const Url&)>;
    virtual ~TSRCommandDelegate() = default;

    virtual std::optional<std::filesystem::path> pathForResource(const std::string& relativePath) const = 0;
    virtual std::shared_ptr<TSRPlugin> getCommandInstance(const std::string& serviceName) = 0;
    // Any thread. The result is encoded on the calling thread and evaluated on the main one.
    virtual void sendPluginResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId) = 0;
    virtual void evalJs(const std::string& script) = 0;
    virtual void evalJs(const std::string& script, bool scheduledOnRunLoop) = 0;
    virtual void runInBackground(std::function<void()> work) = 0;
    virtual const TSRPreferences& settings() const = 0;
    virtual UrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(UrlTransformer transformer) = 0;
};

} // namespace tsr
