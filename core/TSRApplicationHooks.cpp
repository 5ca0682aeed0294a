/*
 * Keeps an ordered list of launch callbacks and a map of named action handlers, dropping empty
 * callables on entry so that running a hook or activating an action never has to check what it
 * calls.
 */
#include "core/TSRApplicationHooks.h"

namespace tsr {

TSRApplicationHooks& TSRApplicationHooks::shared()
{
    static TSRApplicationHooks hooks;
    return hooks;
}

void TSRApplicationHooks::addLaunchHook(LaunchHook hook)
{
    if (hook)
        m_launchHooks.push_back(std::move(hook));
}

void TSRApplicationHooks::addAction(const std::string& name, ActionHandler handler)
{
    if (handler)
        m_actions[name] = std::move(handler);
}

void TSRApplicationHooks::runLaunchHooks(const Value& launchOptions) const
{
    for (const auto& hook : m_launchHooks)
        hook(launchOptions);
}

bool TSRApplicationHooks::activateAction(const std::string& name, const std::string& target) const
{
    auto found = m_actions.find(name);
    if (found == m_actions.end())
        return false;
    found->second(target);
    return true;
}

std::vector<std::string> TSRApplicationHooks::actionNames() const
{
    std::vector<std::string> names;
    // The map is sorted by key, so names come out in alphabetical order, not in the order they
    // were added.
    for (const auto& [name, handler] : m_actions)
        names.push_back(name);
    return names;
}

void TSRApplicationHooks::removeAll()
{
    m_launchHooks.clear();
    m_actions.clear();
}

} // namespace tsr
