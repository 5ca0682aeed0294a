/*
 * Keeps a map from class names to creation functions and builds plugins by running the function
 * stored under a name. The registry uses the process-wide instance from shared(). No lock guards
 * the map, so registration must not overlap with lookups on another thread.
 */
#include "core/TSRPluginFactory.h"

#include "core/TSRPlugin.h"

namespace tsr {

TSRPluginFactory& TSRPluginFactory::shared()
{
    static TSRPluginFactory factory;
    return factory;
}

void TSRPluginFactory::registerClass(const std::string& className, Create create)
{
    // Registering a name again replaces the earlier function.
    m_classes[className] = std::move(create);
}

void TSRPluginFactory::unregisterClass(const std::string& className) { m_classes.erase(className); }

bool TSRPluginFactory::hasClass(const std::string& className) const { return m_classes.count(className) != 0; }

std::shared_ptr<TSRPlugin> TSRPluginFactory::create(const std::string& className, const TSRPluginCreation& creation) const
{
    auto it = m_classes.find(className);
    if (it == m_classes.end())
        return nullptr;
    return it->second(creation);
}

std::shared_ptr<TSRPlugin> TSRPluginFactory::create(const std::string& className,
    std::weak_ptr<TSRWebViewEngineProtocol> engine) const
{
    // Static because TSRPluginCreation holds only a reference, which a plugin might keep after
    // this call returns.
    static const TSRPresenters none;
    return create(className, TSRPluginCreation { std::move(engine), none });
}

std::vector<std::string> TSRPluginFactory::classNames() const
{
    std::vector<std::string> names;
    names.reserve(m_classes.size());
    for (const auto& entry : m_classes)
        names.push_back(entry.first);
    return names;
}

} // namespace tsr
