#pragma once

#include "plugins/push/NotificationDisplay.h"

namespace tsr {

// Desktop notifications through GIO (GNotification) for the process's GApplication. GIO hands
// them to the desktop's notification service (the portal, org.gtk.Notifications or
// org.freedesktop.Notifications, whichever the session has); a click activates the
// application action "app.<actionName>" with the notification's target, in this process or,
// when the desktop's service starts the application for it, through D-Bus activation.
class GioNotificationDisplay final : public NotificationDisplay {
public:
    explicit GioNotificationDisplay(std::string actionName);

    bool show(const std::string& id, const DisplayedNotification& notification) override;
    void withdraw(const std::string& id) override;

private:
    std::string m_actionName;
};

} // namespace tsr
