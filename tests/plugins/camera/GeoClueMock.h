/*
 * Runs a message bus and a python-dbusmock process as children and redirects this process's system
 * bus to them. The constructor starts the bus, waits for its socket, sets the address variable,
 * starts the mock and then polls until the GeoClue name is owned. The outcome is kept for ready(),
 * which callers should check because failures do not throw. The destructor undoes this in reverse.
 * The variable is process-wide, so code must open its system bus connection while the object
 * lives.
 */
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace tsr::testing {

// A private D-Bus bus with the GeoClue2 mock (geoclue_mock.py) on it, standing in for the
// system bus: DBUS_SYSTEM_BUS_ADDRESS points at it while the object lives.
class GeoClueMock {
public:
    explicit GeoClueMock(const std::string& parametersJson)
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tsr-geoclue-XXXXXX").string();
        m_directory = ::mkdtemp(pattern.data());
        m_address = "unix:path=" + (m_directory / "bus").string();
        m_bus = spawn({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_address });
        // Starting the process returns before the daemon listens. The socket file is awaited for
        // up to 500 steps of 10 ms, about five seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(m_directory / "bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            m_previous = old;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
        const std::string templatePath = std::string(TSR_SOURCE_DIR) + "/tests/plugins/camera/geoclue_mock.py";
        // A child inherits the environment as it is when started, so the bus address has to be set
        // before this.
        m_mock = spawn({ "/usr/bin/python3", "-m", "dbusmock", "--template", templatePath, "-p", parametersJson });
        m_ready = waitForName();
    }
    ~GeoClueMock()
    {
        // The mock goes before the bus it is connected to. Waiting after the kill ensures both
        // have ended before their directory is removed; a process that failed to start is null and
        // skipped.
        for (GSubprocess* process : { m_mock, m_bus }) {
            if (process) {
                g_subprocess_force_exit(process);
                g_subprocess_wait(process, nullptr, nullptr);
                g_object_unref(process);
            }
        }
        if (m_previous.empty())
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previous.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_directory, ec);
    }
    GeoClueMock(const GeoClueMock&) = delete;
    GeoClueMock& operator=(const GeoClueMock&) = delete;

    bool ready() const { return m_ready; }

private:
    static GSubprocess* spawn(std::initializer_list<std::string> arguments)
    {
        // Holds borrowed pointers into the argument strings, which live until the call returns.
        // The list must end with a null pointer.
        std::vector<const gchar*> argv;
        for (const auto& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        return g_subprocess_newv(argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), nullptr);
    }

    bool waitForName() const
    {
        // Connects by address and so leaves GLib's shared system bus connection alone. The message
        // bus flag makes GLib send the greeting a bus demands before other calls.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(m_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus)
            return false;
        bool owned = false;
        for (int i = 0; i < 1000 && !owned; ++i) {
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", "org.freedesktop.GeoClue2"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
                nullptr, nullptr);
            if (reply) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            if (!owned)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g_object_unref(bus);
        return owned;
    }

    std::filesystem::path m_directory;
    std::string m_address;
    std::string m_previous;
    GSubprocess* m_bus = nullptr;
    GSubprocess* m_mock = nullptr;
    bool m_ready = false;
};

} // namespace tsr::testing
