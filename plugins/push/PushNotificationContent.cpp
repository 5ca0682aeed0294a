/*
 * Turns the raw bytes of a push message into typed fields and a JSON form, which is later wrapped
 * with the action taken on it. fromPayload rejects empty or non-UTF-8 input, then reads a JSON
 * object by key or takes any other text whole as the body. Entries of the wrong type count as
 * absent, not as errors. The JSON is built last, once the id is settled, and openedResultJson
 * embeds it.
 */
#include "plugins/push/PushNotificationContent.h"

#include "base/JsonHelpers.h"
#include "base/Owned.h"
#include "base/Text.h"

#include <glib.h>

namespace tsr {

namespace {

std::string textEntry(const Value& object, const char* key)
{
    auto found = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Value entry(const Value& object, const char* key)
{
    // Null stands for a missing key. Looking up a key in that null again finds nothing, so nested
    // entries need no check that their parent exists.
    auto found = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && found != object.end() ? *found : Value();
}

} // namespace

Result<PushNotificationContent> PushNotificationContent::fromPayload(const Bytes& payload)
{
    if (payload.empty())
        return Error::withMessage("the message is empty");
    // The text is stored in JSON strings below, and those must hold valid UTF-8.
    if (!text::isValidUtf8(payload))
        return Error::withMessage("the message is not UTF-8 text");
    const std::string text(payload.begin(), payload.end());

    PushNotificationContent content;
    // Malformed JSON yields a discarded value instead of an exception. That is not an object, so
    // it takes the plain-text branch, as does valid JSON such as [1].
    Value parsed = Value::parse(text, nullptr, false);
    Value additionalData;
    if (parsed.is_object()) {
        content.title = textEntry(parsed, "title");
        content.body = textEntry(parsed, "alert");
        if (content.body.empty())
            content.body = textEntry(parsed, "body");
        const Value custom = entry(parsed, "custom");
        content.notificationId = textEntry(custom, "i");
        if (auto url = textEntry(custom, "u"); !url.empty())
            content.launchURL = url;
        additionalData = entry(custom, "a");
        const Value buttons = entry(parsed, "buttons");
        if (buttons.is_array()) {
            for (const auto& button : buttons) {
                Button made { textEntry(button, "i"), textEntry(button, "n") };
                // A button needs both parts: {"i": "yes"} without "n" is dropped.
                if (!made.id.empty() && !made.text.empty())
                    content.buttons.push_back(std::move(made));
            }
        }
    } else {
        content.body = text;
    }
    // Covers plain text as well as objects without an id; a random one keeps such messages
    // distinguishable.
    if (content.notificationId.empty()) {
        GCharPtr uuid(g_uuid_string_random());
        content.notificationId = uuid.get();
    }

    Value buttons = Value::array();
    for (const auto& button : content.buttons)
        buttons.push_back(Value::object({ { "id", button.id }, { "text", button.text } }));
    // Absent optional values are written as null, so the set of keys stays the same for every
    // message.
    content.json = Value::object({
        { "notificationId", content.notificationId },
        { "title", content.title },
        { "body", content.body },
        { "additionalData", additionalData.is_object() ? additionalData : Value() },
        { "launchURL", content.launchURL ? Value(*content.launchURL) : Value() },
        { "actionButtons", buttons },
        { "rawPayload", text },
    });
    return content;
}

std::string PushNotificationContent::openedResultJson(const std::optional<std::string>& buttonId) const
{
    // Button "yes" gives {"type": 1, "actionID": "yes"}; no button gives {"type": 0} with no
    // actionID key.
    Value action = buttonId ? Value::object({ { "type", 1 }, { "actionID", *buttonId } }) : Value::object({ { "type", 0 } });
    return writeCompact(Value::object({ { "notification", json }, { "action", action } })).value_or("{}");
}

} // namespace tsr
