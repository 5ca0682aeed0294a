#pragma once

#include "base/GObjectPtr.h"

#include <cstdint>
#include <gio/gio.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tsr::testing {

// The desktop's notification service (org.freedesktop.Notifications) for end-to-end tests: it
// records what applications show and plays the user, clicking chosen notifications (their
// default action, signal ActionInvoked) once they are shown. Dispatched in the main context that
// was the thread default when it was made; what it saw is readable from any thread.
class MockNotificationServer {
public:
    struct Shown {
        std::uint32_t id = 0;
        std::string application;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
    };

    explicit MockNotificationServer(GObjectPtr<GDBusConnection> connection);
    ~MockNotificationServer();

    bool owned() const { return m_owned; }
    // Notifications with this summary are clicked as soon as they are shown.
    void clickWhenShown(const std::string& summary);
    std::vector<Shown> shown() const;

private:
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
        GDBusMethodInvocation*, gpointer);

    GObjectPtr<GDBusConnection> m_connection;
    unsigned m_registration = 0;
    bool m_owned = false;
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::set<std::string> m_clickSummaries;
};

} // namespace tsr::testing
