#pragma once

#include "base/GObjectPtr.h"
#include "plugins/push/NotificationPermissionSetting.h"

#include <gio/gio.h>
#include <memory>
#include <string>

namespace tsr {

// GNOME's per-application notification switch: the "enable" key of the relocatable schema
// org.gnome.desktop.notifications.application at
// /org/gnome/desktop/notifications/application/<desktop id, lower case, other characters as '-'>/
// (where GNOME's settings and shell keep it). Desktops without that schema have no such
// switch: notifications are then always allowed.
class DesktopNotificationSetting final : public NotificationPermissionSetting {
public:
    explicit DesktopNotificationSetting(const std::string& applicationId);
    ~DesktopNotificationSetting() override;

    // The settings path of an application id.
    static std::string pathFor(const std::string& applicationId);

    bool enabled() const override;
    void setChangeHandler(std::function<void()> handler) override;
    // False when the desktop has no such setting.
    bool available() const { return static_cast<bool>(m_settings); }

private:
    static void onChanged(GSettings*, const gchar*, gpointer);

    GObjectPtr<GSettings> m_settings;
    std::function<void()> m_handler;
};

} // namespace tsr
