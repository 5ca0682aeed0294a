/*
 * Reads and watches the desktop's notification switch for one application through GSettings. The
 * constructor opens the setting only if its schema and key are installed. Otherwise m_settings
 * stays empty, enabled() answers true and no change is ever reported.
 */
#include "plugins/push/DesktopNotificationSetting.h"

#include "base/CallbackGuard.h"

namespace tsr {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.notifications.application";

} // namespace

// For example "org.Example.My_App" becomes ".../application/org-example-my-app/". The result must
// equal the path the desktop uses, or a different, unset switch would be read.
std::string DesktopNotificationSetting::pathFor(const std::string& applicationId)
{
    std::string name;
    for (char c : applicationId) {
        if (c >= 'A' && c <= 'Z')
            name.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name.push_back(c);
        else
            name.push_back('-');
    }
    return "/org/gnome/desktop/notifications/application/" + name + "/";
}

DesktopNotificationSetting::DesktopNotificationSetting(const std::string& applicationId)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // GSettings aborts the process for an unknown schema or key, so both are looked up before use.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (!schema)
        return;
    const bool hasKey = g_settings_schema_has_key(schema, "enable");
    if (hasKey) {
        m_settings = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema, nullptr, pathFor(applicationId).c_str()));
        g_signal_connect(m_settings.get(), "changed::enable", G_CALLBACK(onChanged), this);
        // GSettings reports changes only of keys read since the handler was connected.
        g_settings_get_boolean(m_settings.get(), "enable");
    }
    // The settings object holds its own reference to the schema.
    g_settings_schema_unref(schema);
}

DesktopNotificationSetting::~DesktopNotificationSetting()
{
    // The handler was given a raw pointer to this object, so it must not outlive it.
    if (m_settings)
        g_signal_handlers_disconnect_by_data(m_settings.get(), this);
}

bool DesktopNotificationSetting::enabled() const { return !m_settings || g_settings_get_boolean(m_settings.get(), "enable"); }

void DesktopNotificationSetting::setChangeHandler(std::function<void()> handler) { m_handler = std::move(handler); }

void DesktopNotificationSetting::onChanged(GSettings*, const gchar*, gpointer data)
{
    auto* self = static_cast<DesktopNotificationSetting*>(data);
    guarded("notification setting", [&] {
        if (self->m_handler)
            self->m_handler();
    });
}

} // namespace tsr
