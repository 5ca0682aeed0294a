#pragma once

#include "core/TSRPreferences.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class Bundle;
class TSRByteChannel;
class TSRCommandDelegate;
class TSRCommandQueue;
class TSRPluginRegistry;
class TSRPresenters;
class TSRWebViewEngineProtocol;
class TSRXmlParserDelegate;

// What the host view controller offers the bridge and the plugins. Implemented by the
// desktop host and by a small test host.
class TSRHost : public std::enable_shared_from_this<TSRHost> {
public:
    virtual ~TSRHost() = default;

    virtual std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const = 0;
    virtual std::shared_ptr<TSRCommandQueue> commandQueue() const = 0;
    virtual std::shared_ptr<TSRCommandDelegate> commandDelegate() const = 0;
    // The byte path between the page and the plugins; nothing when the host has none.
    virtual std::shared_ptr<TSRByteChannel> byteChannel() const { return nullptr; }
    virtual TSRPluginRegistry& registry() = 0;
    // The screens and desktop services of the platform, for the plugins the host creates.
    virtual const TSRPresenters& presenters() const = 0;
    virtual const TSRPreferences& settings() const = 0;
    virtual Bundle& bundle() const = 0;
    virtual std::string wwwFolderName() const = 0;
    virtual std::string startPage() const = 0;
    // The application scheme serving the page; empty in file mode.
    virtual std::string appScheme() const = 0;
    virtual void setAppScheme(const std::string& scheme) = 0;
    // Runs a parse of the configuration file with the given delegate.
    virtual void parseSettingsWithParser(TSRXmlParserDelegate& delegate) = 0;
};

// A start-up problem the application cannot go on from (missing configuration, parse
// error). The entry point reports it and exits.
class TSRInternalInconsistency : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tsr
