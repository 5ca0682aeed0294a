#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tsr {

class TSRHost;
class TSRPlugin;

// The host's plugins: service names to class names (from config.xml), class names to the
// one instance of each class, and the plugins to create at start. Main thread only.
class TSRPluginRegistry {
public:
    explicit TSRPluginRegistry(TSRHost& host) : m_host(host) { }

    // The plugin for a service name in any letter case, created on first use.
    std::shared_ptr<TSRPlugin> getCommandInstance(const std::string& serviceName);
    void registerPlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className);
    void registerPluginWithPluginName(const std::shared_ptr<TSRPlugin>& plugin, const std::string& pluginName);
    // Creates the start-up plugins in order, timing each.
    void createStartupPlugins();

    std::map<std::string, std::string>& pluginsMap() { return m_pluginsMap; }
    std::vector<std::string>& startupPluginNames() { return m_startupPluginNames; }
    // Registered instances in registration order.
    const std::vector<std::pair<std::string, std::shared_ptr<TSRPlugin>>>& pluginObjects() const { return m_pluginObjects; }
    std::shared_ptr<TSRPlugin> pluginForClassName(const std::string& className) const;
    void disposeAll();
    void clear();

private:
    TSRHost& m_host;
    std::map<std::string, std::string> m_pluginsMap;
    std::vector<std::string> m_startupPluginNames;
    std::vector<std::pair<std::string, std::shared_ptr<TSRPlugin>>> m_pluginObjects;
};

} // namespace tsr
