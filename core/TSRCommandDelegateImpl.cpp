/*
 * Carries plugin output to the page as bridge scripts that the engine evaluates on the main
 * thread. Results and scheduled scripts go through evalJsHelper, which evaluates at once or posts
 * to the main loop; evalJsHelper2 does the evaluation itself. A string that comes back is taken as
 * a new batch of commands and run through the queue, so output can bring in further work. The host
 * is held weakly, and once it is gone lookups give empty answers and scripts are dropped.
 */
#include "core/TSRCommandDelegateImpl.h"

#include "base/Assertions.h"
#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRHost.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPluginResult.h"
#include "core/TSRWebViewEngineProtocol.h"

namespace tsr {

TSRCommandDelegateImpl::TSRCommandDelegateImpl(
    std::weak_ptr<TSRHost> host, std::weak_ptr<TSRCommandQueue> queue, std::shared_ptr<TSRByteChannel> byteChannel)
    : m_host(std::move(host))
    , m_commandQueue(std::move(queue))
    , m_byteChannel(std::move(byteChannel))
{
}

// An absent id fails, as does one longer than 100 characters. "Camera12.a-3" passes, while "a'b"
// is refused at the quote.
bool TSRCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId)
{
    if (!callbackId || callbackId->size() > kMaxCallbackIdLength)
        return false;
    // Callback ids are placed inside a quoted script literal, so only this small set of
    // characters may appear in them.
    for (unsigned char c : *callbackId) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

void TSRCommandDelegateImpl::sendPluginResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId)
{
    // This id would pass the character check below, so it is caught first and its result is
    // dropped without a log line.
    if (callbackId && *callbackId == "INVALID")
        return;
    if (!isValidCallbackId(callbackId)) {
        logLine("Invalid callback id received by sendPluginResult");
        return;
    }
    if (const Bytes* bytes = m_byteChannel ? result.arrayBufferBytes() : nullptr) {
        // When the channel declines, for instance because the bytes are too few or no page has
        // opened it, control falls through and the script is built without a transfer id.
        if (auto transfer = m_byteChannel->prepareResult(*bytes)) {
            auto script = TSRBridgeScript::callback(result.callbackScript(*callbackId, transfer->id));
            evalJsHelper(std::move(script), std::make_shared<TSRByteChannel::ResultTransfer>(std::move(*transfer)));
            return;
        }
    }
    evalJsHelper(TSRBridgeScript::callback(result.callbackScript(*callbackId)));
}

void TSRCommandDelegateImpl::evalJs(const std::string& script) { evalJs(script, true); }

void TSRCommandDelegateImpl::evalJs(const std::string& script, bool scheduledOnRunLoop)
{
    auto wrapped = TSRBridgeScript::evaluateAndFetch(script);
    // The unscheduled form goes straight to evalJsHelper2, so its caller must already be on the
    // main thread.
    if (scheduledOnRunLoop)
        evalJsHelper(std::move(wrapped));
    else
        evalJsHelper2(std::move(wrapped));
}

void TSRCommandDelegateImpl::evalJsHelper(TSRBridgeScript script, std::shared_ptr<TSRByteChannel::ResultTransfer> transfer)
{
    auto& dispatcher = Dispatcher::shared();
    // The delay flag belongs to the main thread; other threads always defer.
    bool now = dispatcher.isMainThread() && !m_delayResponses;
    // Even the main thread evaluates at once only while the queue reports that it is executing;
    // outside a pass, or when the queue is gone, the script is deferred.
    if (now) {
        auto queue = m_commandQueue.lock();
        now = queue && queue->currentlyExecuting();
    }
    if (now) {
        if (transfer)
            m_byteChannel->deliver(std::move(*transfer));
        evalJsHelper2(std::move(script));
        return;
    }
    // Later turns of the main loop run these in the order they were handed over. The bytes
    // of a result reach the page ahead of its script (both travel to the page in order), so
    // the page takes them while the callback runs and results keep their order.
    dispatcher.dispatchMain([weakSelf = weak_from_this(), script = std::move(script), transfer = std::move(transfer)]() mutable {
        // Only a weak reference waits in the loop, so scripts still pending when the delegate is
        // destroyed are dropped along with their bytes.
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (transfer)
            self->m_byteChannel->deliver(std::move(*transfer));
        self->evalJsHelper2(std::move(script));
    });
}

void TSRCommandDelegateImpl::evalJsHelper2(TSRBridgeScript script)
{
    TSR_ASSERT_MAIN_THREAD();
    auto host = m_host.lock();
    if (!host)
        return;
    auto engine = host->webViewEngine();
    if (!engine)
        return;
    // The reply handler holds the queue and not this delegate, so commands in a late reply still
    // run if the delegate has gone meanwhile.
    engine->evaluateBridgeScript(std::move(script), [weakQueue = m_commandQueue](const TSRJavaScriptResult& result) {
        if (result.error || !result.value.is_string())
            return;
        auto queue = weakQueue.lock();
        if (!queue)
            return;
        queue->enqueueCommandBatch(result.value.get_ref<const std::string&>());
        // If a pass is already running this returns at once, and the new batch waits in the queue
        // for that pass or a later one.
        queue->executePending();
    });
}

void TSRCommandDelegateImpl::runInBackground(std::function<void()> work)
{
    Dispatcher::shared().dispatchBackground(std::move(work));
}

std::optional<std::filesystem::path> TSRCommandDelegateImpl::pathForResource(const std::string& relativePath) const
{
    auto host = m_host.lock();
    if (!host)
        return std::nullopt;
    std::string directory = host->wwwFolderName();
    std::string fileName = relativePath;
    // With the folder "www", "img/icons/a.png" is looked up as "a.png" in "www/img/icons".
    // "/a.png" has an empty directory part and is looked up in "www" itself.
    if (auto slash = relativePath.rfind('/'); slash != std::string::npos) {
        fileName = relativePath.substr(slash + 1);
        std::string directoryPart = relativePath.substr(0, slash);
        if (!directoryPart.empty())
            directory = directory + "/" + directoryPart;
    }
    return host->bundle().pathForResource(fileName, {}, directory);
}

std::shared_ptr<TSRPlugin> TSRCommandDelegateImpl::getCommandInstance(const std::string& serviceName)
{
    auto host = m_host.lock();
    return host ? host->registry().getCommandInstance(serviceName) : nullptr;
}

const TSRPreferences& TSRCommandDelegateImpl::settings() const
{
    // The function returns a reference, so the fallback must outlive the call; a plain local would
    // dangle.
    static const TSRPreferences empty;
    auto host = m_host.lock();
    return host ? host->settings() : empty;
}

TSRCommandDelegate::UrlTransformer TSRCommandDelegateImpl::urlTransformer() const
{
    // The transformer is copied under the lock, so the caller can run its copy while another
    // thread sets a new one.
    std::lock_guard lock(m_transformerMutex);
    return m_urlTransformer;
}

void TSRCommandDelegateImpl::setUrlTransformer(UrlTransformer transformer)
{
    std::lock_guard lock(m_transformerMutex);
    m_urlTransformer = std::move(transformer);
}

void TSRCommandDelegateImpl::flushCommandQueueWithDelayedJs()
{
    TSR_ASSERT_MAIN_THREAD();
    // evalJsHelper reads this flag, so results sent during the pass wait for a later loop turn
    // although the queue is executing. It covers this one pass: commands left over when the time
    // slice ends run later without the delay.
    m_delayResponses = true;
    if (auto queue = m_commandQueue.lock())
        queue->executePending();
    m_delayResponses = false;
}

} // namespace tsr
