/*
 * Turns application notifications into calls of a plugin's virtual hooks and keeps its weak links
 * to the engine, host and command delegate. The engine is fixed at construction; the registry sets
 * the other two before pluginInitialize, and dispose drops them. One mutex guards those two links,
 * since background work may read them while the main thread changes them. Results leave through
 * the delegate under the command's callback id.
 */
#include "core/TSRPlugin.h"

#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "core/TSRWebViewEngineProtocol.h"

namespace tsr {

TSRPlugin::TSRPlugin(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : m_webViewEngine(std::move(engine))
{
    // The hooks run on the thread that posts; every notification below is posted on the
    // main thread, where plugins live, so a plugin never sees a hook after destruction.
    auto& center = NotificationCenter::defaultCenter();
    // The callbacks hold a bare this, so they must not run once the plugin is gone; their tokens
    // are members for that reason.
    m_observers.push_back(center.addObserver(notifications::WillTerminate, [this](const Notification&) { onAppTerminate(); }));
    m_observers.push_back(
        center.addObserver(notifications::DidReceiveMemoryWarning, [this](const Notification&) { onMemoryWarning(); }));
    m_observers.push_back(center.addObserver(TSRPluginHandleOpenURLNotification, [this](const Notification& note) {
        // The pointer form of any_cast gives null for an object of another type, so such a
        // notification is ignored instead of throwing.
        if (const Url* url = std::any_cast<Url>(&note.object))
            handleOpenURL(*url);
    }));
    m_observers.push_back(
        center.addObserver(TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, [this](const Notification& note) {
            if (const Value* info = std::any_cast<Value>(&note.object))
                handleOpenURLWithApplicationSourceAndAnnotation(*info);
        }));
    // Resets are only for plugins of the web view that started navigating.
    if (auto current = m_webViewEngine.lock(); current && current->engineWebView()) {
        // The web view is read once, here: a plugin built before its engine has one gets no reset
        // subscription.
        m_observers.push_back(center.addObserver(
            TSRPluginResetNotification, [this](const Notification&) { onReset(); }, current->engineWebView()));
    }
}

TSRPlugin::~TSRPlugin() = default;

const TSRPlugin::ActionTable& TSRPlugin::actions() const
{
    static const ActionTable none;
    return none;
}

void TSRPlugin::dispose()
{
    // The engine link stays, so webView() can still answer afterwards. A thread that already holds
    // a strong pointer from commandDelegate() keeps the delegate alive until it lets go.
    std::lock_guard lock(m_linksMutex);
    m_viewController.reset();
    m_commandDelegate.reset();
}

std::shared_ptr<TSRHost> TSRPlugin::viewController() const
{
    std::lock_guard lock(m_linksMutex);
    return m_viewController.lock();
}

std::shared_ptr<TSRCommandDelegate> TSRPlugin::commandDelegate() const
{
    std::lock_guard lock(m_linksMutex);
    return m_commandDelegate.lock();
}

void TSRPlugin::setViewController(std::weak_ptr<TSRHost> host)
{
    std::lock_guard lock(m_linksMutex);
    m_viewController = std::move(host);
}

void TSRPlugin::setCommandDelegate(std::weak_ptr<TSRCommandDelegate> delegate)
{
    std::lock_guard lock(m_linksMutex);
    m_commandDelegate = std::move(delegate);
}

void* TSRPlugin::webView() const
{
    auto engine = m_webViewEngine.lock();
    return engine ? engine->engineWebView() : nullptr;
}

void TSRPlugin::sendPluginResult(const TSRPluginResult& result, const TSRInvokedUrlCommand& command) const
{
    // Once the delegate is gone or has been dropped by dispose, a late result is silently
    // discarded.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

} // namespace tsr
