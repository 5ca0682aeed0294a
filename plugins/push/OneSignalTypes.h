#pragma once

#include "base/Value.h"

#include <optional>
#include <string>

namespace tsr {

// The values the push client hands to the plugin. Their JSON forms are the client's own;
// the plugin passes them to the page unchanged apart from the renames and wrappings of its
// actions.

// A notification received by the application.
struct OneSignalNotification {
    std::string notificationId;
    // The notification's JSON text form: what the page receives.
    std::string jsonText;
};

// A notification the user opened: the notification and what was clicked, as JSON text.
struct OneSignalOpenedResult {
    std::string jsonText;
};

// Why a client operation failed. The user information (a dictionary) is what the page
// receives; the description is for the log.
struct OneSignalError {
    std::string description;
    Value userInfo = Value::object();
};

// A state change: the dictionary forms of the state before and after.
struct OneSignalStateChanges {
    Value from = Value::object();
    Value to = Value::object();

    Value toDictionary() const { return Value::object({ { "from", from }, { "to", to } }); }
};

// A click in an in-app message.
struct OneSignalInAppAction {
    std::optional<std::string> clickName;
    std::optional<std::string> clickUrl;
    bool firstClick = false;
    bool closesMessage = false;
    // The action's JSON form; its "outcomes" and "tags" entries reach the page.
    Value jsonRepresentation = Value::object();
};

// The client's log levels: a line is written when its level is at most the level set.
namespace OneSignalLogLevel {
inline constexpr int None = 0;
inline constexpr int Fatal = 1;
inline constexpr int Error = 2;
inline constexpr int Warn = 3;
inline constexpr int Info = 4;
inline constexpr int Debug = 5;
inline constexpr int Verbose = 6;
} // namespace OneSignalLogLevel

} // namespace tsr
