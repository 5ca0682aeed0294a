#pragma once

#include "core/TSRBridgeScript.h"
#include "core/TSRByteChannel.h"
#include "core/TSRCommandDelegate.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace tsr {

class TSRCommandQueue;
class TSRHost;

class TSRCommandDelegateImpl final : public TSRCommandDelegate,
                                     public std::enable_shared_from_this<TSRCommandDelegateImpl> {
public:
    static constexpr std::size_t kMaxCallbackIdLength = 100;

    // Large array-buffer results go to the page over the byte channel when it is open.
    TSRCommandDelegateImpl(std::weak_ptr<TSRHost> host, std::weak_ptr<TSRCommandQueue> queue,
        std::shared_ptr<TSRByteChannel> byteChannel = nullptr);

    std::optional<std::filesystem::path> pathForResource(const std::string& relativePath) const override;
    std::shared_ptr<TSRPlugin> getCommandInstance(const std::string& serviceName) override;
    void sendPluginResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& script) override;
    void evalJs(const std::string& script, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> work) override;
    const TSRPreferences& settings() const override;
    UrlTransformer urlTransformer() const override;
    void setUrlTransformer(UrlTransformer transformer) override;

    // Runs the queue's pending commands with every evaluation deferred.
    void flushCommandQueueWithDelayedJs();

    static bool isValidCallbackId(const std::optional<std::string>& callbackId);

private:
    // A result's bytes, when given, go to the page just before its script, on the main thread.
    void evalJsHelper(TSRBridgeScript script, std::shared_ptr<TSRByteChannel::ResultTransfer> transfer = nullptr);
    void evalJsHelper2(TSRBridgeScript script);

    std::weak_ptr<TSRHost> m_host;
    std::weak_ptr<TSRCommandQueue> m_commandQueue;
    // Set at construction and never changed, so any thread may use it.
    const std::shared_ptr<TSRByteChannel> m_byteChannel;
    bool m_delayResponses = false;
    mutable std::mutex m_transformerMutex;
    UrlTransformer m_urlTransformer;
};

} // namespace tsr
