/*
 * Shows and withdraws desktop notifications through the process's default GApplication. Clicks on
 * the notification and on its buttons all activate one application action and differ only in the
 * target string they carry.
 */
#include "plugins/push/GioNotificationDisplay.h"

#include "base/GObjectPtr.h"

#include <gio/gio.h>

namespace tsr {

GioNotificationDisplay::GioNotificationDisplay(std::string actionName)
    : m_actionName("app." + std::move(actionName))
{
}

bool GioNotificationDisplay::show(const std::string& id, const DisplayedNotification& notification)
{
    GApplication* application = g_application_get_default();
    // Only a registered primary instance can send here. False lets the caller report that nothing
    // was shown.
    if (!application || !g_application_get_is_registered(application) || g_application_get_is_remote(application))
        return false;
    auto shown = GObjectPtr<GNotification>::adopt(g_notification_new(notification.title.c_str()));
    if (!notification.body.empty())
        g_notification_set_body(shown.get(), notification.body.c_str());
    // The new string variant is floating, and the notification takes it over, so it is not
    // released here.
    g_notification_set_default_action_and_target_value(
        shown.get(), m_actionName.c_str(), g_variant_new_string(notification.target.c_str()));
    for (const auto& button : notification.buttons) {
        g_notification_add_button_with_target_value(
            shown.get(), button.label.c_str(), m_actionName.c_str(), g_variant_new_string(button.target.c_str()));
    }
    // A notification sent under an id already on show replaces the earlier one.
    g_application_send_notification(application, id.c_str(), shown.get());
    return true;
}

void GioNotificationDisplay::withdraw(const std::string& id)
{
    if (GApplication* application = g_application_get_default())
        g_application_withdraw_notification(application, id.c_str());
}

} // namespace tsr
