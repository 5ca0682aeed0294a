#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tsr {

class TSRWebViewEngineProtocol;

// What a presenter is made for: the plugin's engine, through which the toolkit side finds
// the window and the web view it draws over or beside.
struct TSRPresenterContext {
    std::weak_ptr<TSRWebViewEngineProtocol> engine;
};

// The screens and desktop services plugins use, each behind an interface the plugin owns
// (a toast presenter, a display-scale source). The platform's view factory holds one set:
// a plugin's toolkit library provides the real makers at start-up, a plugin's tests provide
// fakes. A plugin asks for its interface when it is created. Main thread only.
class TSRPresenters {
public:
    template <typename Interface>
    using Maker = std::function<std::shared_ptr<Interface>(const TSRPresenterContext& context)>;

    // Replaces the maker of the interface, if there was one.
    template <typename Interface> void provide(Maker<Interface> make)
    {
        m_makers[std::type_index(typeid(Interface))] = [make = std::move(make)](const TSRPresenterContext& context) {
            return std::static_pointer_cast<void>(make(context));
        };
    }
    template <typename Interface> void remove() { m_makers.erase(std::type_index(typeid(Interface))); }
    template <typename Interface> bool provides() const { return m_makers.count(std::type_index(typeid(Interface))) != 0; }

    // A new presenter for the interface, or nullptr when nobody provides one (a plugin then
    // answers as it would on a machine without the service).
    template <typename Interface> std::shared_ptr<Interface> make(const TSRPresenterContext& context = {}) const
    {
        auto found = m_makers.find(std::type_index(typeid(Interface)));
        if (found == m_makers.end())
            return nullptr;
        return std::static_pointer_cast<Interface>(found->second(context));
    }

private:
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>(const TSRPresenterContext&)>> m_makers;
};

} // namespace tsr
