#pragma once

#include "base/GObjectPtr.h"
#include "plugins/badge/BadgeService.h"

#include <gio/gio.h>
#include <optional>
#include <string>

namespace tsr {

// The badge as the desktop's docks and task managers show it: the launcher-entry signal
// com.canonical.Unity.LauncherEntry.Update("application://<desktop id>", {"count": <int64>,
// "count-visible": <bool>}) on the session bus, from the application's own long-lived
// connection (listeners drop the badge when the sender leaves the bus). When a listener
// starts later (the name com.canonical.Unity gains an owner), the last count is sent again.
//
// Badges are permitted when a launcher-entry listener owns com.canonical.Unity (KDE
// Plasma, Dash to Dock, Ubuntu Dock and Latte do) and the user has not turned
// notifications off for the application in the desktop's per-application settings (the
// GNOME key org.gnome.desktop.notifications.application "enable", where that schema is
// installed). Main thread only.
class LauncherEntryBadge final : public BadgeService {
public:
    static constexpr const char* kListenerName = "com.canonical.Unity";

    // connection: the session bus (nullptr when there is none); applicationId: the id of
    // the application's desktop entry, without ".desktop".
    LauncherEntryBadge(GDBusConnection* connection, std::string applicationId);
    ~LauncherEntryBadge() override;

    void showCount(long long count) override;
    void badgesPermitted(std::function<void(bool)> done) override;

    const std::string& applicationURI() const { return m_applicationURI; }
    const std::string& objectPath() const { return m_objectPath; }
    // The path of the application's GNOME notification settings.
    static std::string notificationSettingsPath(const std::string& applicationId);
    // False only when the desktop's settings turn the application's notifications off.
    static bool notificationsEnabled(const std::string& applicationId);

private:
    void emitCount();
    static void onListenerAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer);
    static void onNameHasOwner(GObject*, GAsyncResult*, gpointer);

    GObjectPtr<GDBusConnection> m_connection;
    GObjectPtr<GCancellable> m_cancellable;
    std::string m_applicationId;
    std::string m_applicationURI;
    std::string m_objectPath;
    std::optional<long long> m_count;
    unsigned m_watch = 0;
};

} // namespace tsr
