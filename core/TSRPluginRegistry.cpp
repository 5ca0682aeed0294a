/*
 * Finds, creates and keeps one plugin per class name. A service name leads to a class name, then
 * to the existing instance or to a new one from the factory, which is linked to the host, listed
 * and initialised in that order. Shutting down takes two steps: disposeAll tells the plugins while
 * they are still listed, and clear then gives up the registry's ownership.
 */
#include "core/TSRPluginRegistry.h"

#include "base/Assertions.h"
#include "base/Bundle.h"
#include "base/Log.h"
#include "core/TSRHost.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPreferences.h"
#include "core/TSRTimer.h"

#include <algorithm>

namespace tsr {

std::shared_ptr<TSRPlugin> TSRPluginRegistry::pluginForClassName(const std::string& className) const
{
    for (const auto& [name, plugin] : m_pluginObjects) {
        if (name == className)
            return plugin;
    }
    return nullptr;
}

std::shared_ptr<TSRPlugin> TSRPluginRegistry::getCommandInstance(const std::string& serviceName)
{
    TSR_ASSERT_MAIN_THREAD();
    // Keys must be stored in lower case, also by code that fills the map through pluginsMap(); a
    // key with capitals would not be found.
    auto mapped = m_pluginsMap.find(toLower(serviceName));
    if (mapped == m_pluginsMap.end())
        return nullptr;
    const std::string& className = mapped->second;
    // Two service names mapped to the same class therefore share one instance.
    if (auto existing = pluginForClassName(className))
        return existing;

    auto& factory = TSRPluginFactory::shared();
    const TSRPluginCreation creation { m_host.webViewEngine(), m_host.presenters() };
    auto plugin = factory.create(className, creation);
    if (!plugin) {
        // Classes may also be registered under the executable's name as a prefix.
        plugin = factory.create(m_host.bundle().executableName() + "." + className, creation);
    }
    if (!plugin) {
        logf("TSRPlugin class {} (pluginName: {}) does not exist.", className, serviceName);
        return nullptr;
    }
    // Listed under the mapped name even when the prefixed one made it: with executable App and
    // class Foo, App.Foo is created but Foo is the key, so the next lookup finds it.
    registerPlugin(plugin, className);
    return plugin;
}

void TSRPluginRegistry::registerPlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className)
{
    TSR_ASSERT_MAIN_THREAD();
    plugin->setViewController(m_host.weak_from_this());
    plugin->setCommandDelegate(m_host.commandDelegate());
    auto existing = std::find_if(m_pluginObjects.begin(), m_pluginObjects.end(),
        [&](const auto& entry) { return entry.first == className; });
    // A replacement takes over the old entry's position, so the order in which navigation hooks
    // are asked stays the same. The old instance is not disposed here.
    if (existing != m_pluginObjects.end())
        existing->second = plugin;
    else
        m_pluginObjects.emplace_back(className, plugin);
    // Comes last so that the plugin can use its links while initialising, and a lookup of its own
    // service finds this instance instead of creating a second one.
    plugin->pluginInitialize();
}

void TSRPluginRegistry::registerPluginWithPluginName(const std::shared_ptr<TSRPlugin>& plugin, const std::string& pluginName)
{
    const std::string className = plugin->className();
    m_pluginsMap[toLower(pluginName)] = className;
    registerPlugin(plugin, className);
}

void TSRPluginRegistry::createStartupPlugins()
{
    if (m_startupPluginNames.empty())
        return;
    TSRTimer::start("TotalPluginStartup");
    for (const auto& name : m_startupPluginNames) {
        TSRTimer::start(name);
        // A name that yields no plugin does not stop the ones after it. The loop runs over the
        // member list itself, so no plugin may change that list while it initialises.
        getCommandInstance(name);
        TSRTimer::stop(name);
    }
    TSRTimer::stop("TotalPluginStartup");
}

void TSRPluginRegistry::disposeAll()
{
    TSR_ASSERT_MAIN_THREAD();
    // A plugin's dispose may reach back into the registry; walk a copy.
    auto plugins = m_pluginObjects;
    for (auto& entry : plugins)
        entry.second->dispose();
}

void TSRPluginRegistry::clear() { m_pluginObjects.clear(); }

} // namespace tsr
