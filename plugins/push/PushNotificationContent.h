#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace tsr {

// A received push message as a notification. The decrypted payload is either a JSON object in
// the service's form:
//   {"title": …, "alert": … (or "body"), "custom": {"i": <id>, "u": <launch URL>, "a": {…}},
//    "buttons": [{"i": <id>, "n": <text>}, …]}
// or plain text, which becomes the body. A notification without an id gets a random one.
struct PushNotificationContent {
    struct Button {
        std::string id;
        std::string text;
    };

    std::string notificationId;
    std::string title;
    std::string body;
    std::optional<std::string> launchURL;
    std::vector<Button> buttons;
    // What the page receives: {"notificationId", "title", "body", "additionalData",
    // "launchURL", "actionButtons": [{"id", "text"}], "rawPayload"}.
    Value json = Value::object();

    // Fails for an empty payload or one that is not UTF-8 text.
    static Result<PushNotificationContent> fromPayload(const Bytes& payload);

    // The JSON text of an opening of this notification: {"notification": json, "action":
    // {"type": 0}} for the notification itself, {"type": 1, "actionID": id} for a button.
    std::string openedResultJson(const std::optional<std::string>& buttonId = std::nullopt) const;
};

} // namespace tsr
