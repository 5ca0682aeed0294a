#pragma once

#include "base/NotificationCenter.h"
#include "base/Url.h"
#include "base/Value.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRURLRequest.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsr {

class TSRCommandDelegate;
class TSRHost;
class TSRWebViewEngineProtocol;

// Notification names shared between the bridge, the host and the plugins.
inline constexpr const char* TSRPluginHandleOpenURLNotification = "TSRPluginHandleOpenURLNotification";
inline constexpr const char* TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification
    = "TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
inline constexpr const char* TSRPluginResetNotification = "TSRPluginResetNotification";
inline constexpr const char* TSRPageDidLoadNotification = "TSRPageDidLoadNotification";

// Base of every native capability the page can call. A plugin lives on the main thread:
// it is created, given its links, initialised, called and disposed there. Its links back
// to the host, the engine and the command delegate never own them.
class TSRPlugin : public std::enable_shared_from_this<TSRPlugin> {
public:
    using ActionMethod = void (TSRPlugin::*)(const TSRInvokedUrlCommand&);
    using ActionTable = std::unordered_map<std::string_view, ActionMethod>;

    // Subscribes the lifecycle hooks to their notifications and keeps the engine.
    explicit TSRPlugin(std::weak_ptr<TSRWebViewEngineProtocol> engine);
    virtual ~TSRPlugin();
    TSRPlugin(const TSRPlugin&) = delete;
    TSRPlugin& operator=(const TSRPlugin&) = delete;

    // The class name under which the plugin is known in config.xml.
    virtual std::string className() const { return "TSRPlugin"; }
    // Page actions by name. The default has none.
    virtual const ActionTable& actions() const;

    virtual void pluginInitialize() { }
    virtual void dispose();
    virtual void handleOpenURL(const Url& url) { (void)url; }
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(const Value& info) { (void)info; }
    virtual void onAppTerminate() { }
    virtual void onMemoryWarning() { }
    virtual void onReset() { }

    // The links may be read from any thread (a plugin's background work sends its results
    // through the command delegate) while the main thread sets or drops them.
    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const { return m_webViewEngine.lock(); }
    std::shared_ptr<TSRHost> viewController() const;
    std::shared_ptr<TSRCommandDelegate> commandDelegate() const;
    void setViewController(std::weak_ptr<TSRHost> host);
    void setCommandDelegate(std::weak_ptr<TSRCommandDelegate> delegate);
    // The engine's web view, or nullptr.
    void* webView() const;

    bool hasPendingOperation() const { return m_hasPendingOperation.load(); }
    void setHasPendingOperation(bool pending) { m_hasPendingOperation.store(pending); }

    // Convenience for plugin actions: sends a result for the command's callback id.
    void sendPluginResult(const class TSRPluginResult& result, const TSRInvokedUrlCommand& command) const;

protected:
    // Builds an action table entry from a member function of a subclass.
    template <typename Derived> static ActionMethod action(void (Derived::*method)(const TSRInvokedUrlCommand&))
    {
        return static_cast<ActionMethod>(method);
    }

private:
    // Set once at creation, never changed.
    const std::weak_ptr<TSRWebViewEngineProtocol> m_webViewEngine;
    mutable std::mutex m_linksMutex;
    std::weak_ptr<TSRHost> m_viewController;
    std::weak_ptr<TSRCommandDelegate> m_commandDelegate;
    std::atomic<bool> m_hasPendingOperation { false };
    std::vector<NotificationCenter::Token> m_observers;
};

// Optional hooks, looked up on a plugin with dynamic_cast.
class TSRNavigationPolicyHook {
public:
    virtual ~TSRNavigationPolicyHook() = default;
    // True allows the load. The request's main document URL is the URL itself for a
    // navigation of the top-level document, the top-level document's URL for one inside a
    // frame, and nothing when the web view cannot say which frame it is for (then the
    // answer must not depend on the frame, see below).
    virtual bool shouldOverrideLoadWithRequest(const TSRURLRequest& request, int navigationType) = 0;
    // Whether the answer depends on the frame the navigation is for, without acting on
    // anything: the answer for a navigation inside a frame when it does, nothing when the
    // frame plays no part. Asked before shouldOverrideLoadWithRequest when the web view does
    // not know the frame; a navigation the page's script started alone then gets this
    // answer and the hook is not asked.
    virtual std::optional<bool> subframeAnswer(const TSRURLRequest& request, int navigationType) const
    {
        (void)request, (void)navigationType;
        return std::nullopt;
    }
};

// A plugin that describes files for the page (the file plugin): other plugins hand it the
// files they make (downloads, pictures) without linking it.
class TSRFileEntryHook {
public:
    virtual ~TSRFileEntryHook() = default;
    // The entry dictionary the page receives for the path; nothing when no file system of
    // the plugin holds it.
    virtual std::optional<Value> getDirectoryEntry(const std::string& path, bool isDirectory) const = 0;
};

class TSRSchemeTask;
class TSRSchemeTaskHook {
public:
    virtual ~TSRSchemeTaskHook() = default;
    // True when the plugin answers the task itself.
    virtual bool overrideSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) = 0;
    virtual void stopSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) { (void)task; }
};

} // namespace tsr
