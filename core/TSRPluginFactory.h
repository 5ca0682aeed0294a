#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tsr {

class TSRPlugin;
class TSRWebViewEngineProtocol;

// Finds plugin classes by the names config.xml gives them. Each plugin library registers
// its classes once at start-up (see host/BuiltinPlugins.cpp); tests register their own.
class TSRPluginFactory {
public:
    using Create = std::function<std::shared_ptr<TSRPlugin>(std::weak_ptr<TSRWebViewEngineProtocol>)>;

    static TSRPluginFactory& shared();

    void registerClass(const std::string& className, Create create);
    void unregisterClass(const std::string& className);
    bool hasClass(const std::string& className) const;
    // Nothing when no class has that name.
    std::shared_ptr<TSRPlugin> create(const std::string& className, std::weak_ptr<TSRWebViewEngineProtocol> engine) const;
    std::vector<std::string> classNames() const;

    template <typename T> void registerClass(const std::string& className)
    {
        registerClass(className, [](std::weak_ptr<TSRWebViewEngineProtocol> engine) {
            return std::static_pointer_cast<TSRPlugin>(std::make_shared<T>(std::move(engine)));
        });
    }

private:
    std::map<std::string, Create> m_classes;
};

} // namespace tsr
