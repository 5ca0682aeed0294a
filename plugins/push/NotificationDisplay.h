#pragma once

#include <string>
#include <vector>

namespace tsr {

// What the desktop shows for a push notification. Activating it (or one of its buttons)
// activates the application action named by the push client with the target string given
// here.
struct DisplayedNotification {
    struct Button {
        std::string label;
        std::string target;
    };

    std::string title;
    std::string body;
    std::string target;
    std::vector<Button> buttons;
};

// Shows notifications on the desktop. The program's is GioNotificationDisplay; tests record.
class NotificationDisplay {
public:
    virtual ~NotificationDisplay() = default;
    // Shows the notification, replacing one shown before with the same id. False when it
    // cannot be shown (no application to show it for).
    virtual bool show(const std::string& id, const DisplayedNotification& notification) = 0;
    virtual void withdraw(const std::string& id) = 0;
};

} // namespace tsr
