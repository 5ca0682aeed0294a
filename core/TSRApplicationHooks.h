#pragma once

#include "base/Value.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tsr {

// What plugin packages add to the application's launch and to its presence on the desktop.
//
// Launch hooks run while the application launches, after "will finish launching" and before
// the application delegate's own launch work (the window, the page), with the launch
// options. They cannot change the launch's result: the delegate's own result is passed on
// unchanged. A package uses one to set up a service that must exist before any page does.
//
// Actions are named entry points that the desktop activates from outside: a click on a
// desktop notification comes back as an activation of an application action with the
// string the notification carried (packages put JSON text in it). When such an activation
// starts the process, it is handed to the launch hooks in the launch options (key
// kLaunchOptionsActionKey: {"name": …, "target": …}) instead of to the action's handler;
// once the application runs, the handler receives it.
//
// Filled by the packages at start-up, before the application runs; used on the main thread.
class TSRApplicationHooks {
public:
    using LaunchHook = std::function<void(const Value& launchOptions)>;
    using ActionHandler = std::function<void(const std::string& target)>;

    static constexpr const char* kLaunchOptionsActionKey = "action";

    // The process's hooks, which the program hands to every package.
    static TSRApplicationHooks& shared();

    // Hooks run in the order they were added.
    void addLaunchHook(LaunchHook hook);
    // Action names are those of GIO actions: letters, digits, '-' and '.'. A second handler
    // for the same name replaces the first.
    void addAction(const std::string& name, ActionHandler handler);

    void runLaunchHooks(const Value& launchOptions) const;
    // False when no package offers an action of that name.
    bool activateAction(const std::string& name, const std::string& target) const;
    std::vector<std::string> actionNames() const;
    void removeAll();

private:
    std::vector<LaunchHook> m_launchHooks;
    std::map<std::string, ActionHandler> m_actions;
};

} // namespace tsr
