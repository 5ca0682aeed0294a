/*
 * Starts the push client through a fixed sequence of calls, and pairs two states into one
 * dictionary with a key renamed in both.
 */
#include "plugins/push/OneSignalPushSupport.h"

#include "plugins/push/OneSignalClient.h"

namespace tsr {

void initOneSignalObject(OneSignalClient& client, const Value& launchOptions, const std::optional<std::string>& appId)
{
    client.setWrapperSDKType(kOneSignalWrapperType);
    client.setAppId(appId);
    client.initWithLaunchOptions(launchOptions);
}

Value renameStateChangesKey(const Value& from, const Value& to, const std::string& oldKey, const std::string& newKey)
{
    auto renamed = [&](const Value& state) {
        // A state that is not a dictionary, such as null, becomes {}, so both sides can be
        // searched and written by key.
        Value copy = state.is_object() ? state : Value::object();
        if (auto found = copy.find(oldKey); found != copy.end()) {
            // Taken out before the erase, which destroys the entry and invalidates the iterator.
            Value moved = std::move(*found);
            copy.erase(oldKey);
            copy[newKey] = std::move(moved);
        }
        return copy;
    };
    return Value::object({ { "from", renamed(from) }, { "to", renamed(to) } });
}

} // namespace tsr
