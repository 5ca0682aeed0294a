#pragma once

#include "core/TSRPresenters.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tsr {

class TSRPlugin;
class TSRWebViewEngineProtocol;

// What a plugin is created with: its engine, and the presenters of the platform it runs on.
struct TSRPluginCreation {
    std::weak_ptr<TSRWebViewEngineProtocol> engine;
    const TSRPresenters& presenters;

    TSRPresenterContext presenterContext() const { return TSRPresenterContext { engine }; }
};

// Finds plugin classes by the names config.xml gives them. The program registers the
// classes of every bundled plugin package once at start-up; tests register their own.
class TSRPluginFactory {
public:
    using Create = std::function<std::shared_ptr<TSRPlugin>(const TSRPluginCreation&)>;

    static TSRPluginFactory& shared();

    void registerClass(const std::string& className, Create create);
    void unregisterClass(const std::string& className);
    bool hasClass(const std::string& className) const;
    // Nothing when no class has that name.
    std::shared_ptr<TSRPlugin> create(const std::string& className, const TSRPluginCreation& creation) const;
    // The same without presenters (engines, and plugins that show nothing).
    std::shared_ptr<TSRPlugin> create(const std::string& className, std::weak_ptr<TSRWebViewEngineProtocol> engine) const;
    std::vector<std::string> classNames() const;

    // A class made with T(engine), or with T(creation) when T takes the whole creation (a
    // plugin that asks for its presenters).
    template <typename T> void registerClass(const std::string& className)
    {
        registerClass(className, [](const TSRPluginCreation& creation) {
            if constexpr (std::is_constructible_v<T, const TSRPluginCreation&>)
                return std::static_pointer_cast<TSRPlugin>(std::make_shared<T>(creation));
            else
                return std::static_pointer_cast<TSRPlugin>(std::make_shared<T>(creation.engine));
        });
    }

private:
    std::map<std::string, Create> m_classes;
};

} // namespace tsr
