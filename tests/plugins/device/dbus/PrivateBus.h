#pragma once

#include "../../../core/TestSupport.h"

#include "base/GObjectPtr.h"
#include "base/Owned.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tsr::testing {

// A D-Bus daemon of the test's own, on a socket in a scratch folder, with no service
// files (nothing on the machine can be started on it), and the mock services a test starts
// on it (python3-dbusmock with its own templates or ours). Everything it started is ended
// with it.
class PrivateBus {
public:
    PrivateBus()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tsr-bus-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder for the bus");
        m_folder = pattern;
        const auto socket = m_folder / "bus";
        std::ofstream(m_folder / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
                                             << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                                "<allow own=\"*\"/></policy></busconfig>\n";
        spawn({ "/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (m_folder / "bus.conf").string() }, {});
        for (int attempt = 0; attempt < 500 && !std::filesystem::exists(socket); ++attempt)
            ::usleep(10000);
        m_address = "unix:path=" + socket.string();
        GErrorPtr error;
        m_connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(m_address.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, outParam(error)));
        if (!m_connection)
            throw std::runtime_error(std::string("cannot reach the test bus: ") + (error ? error->message : "?"));
    }

    ~PrivateBus()
    {
        m_connection.reset();
        // Mocks first, the daemon last.
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }
    // A connection of the test's own (not the process's shared ones the code uses).
    GDBusConnection* connection() const { return m_connection.get(); }

    // A new, separate connection (another peer on the bus).
    GObjectPtr<GDBusConnection> newConnection() const
    {
        return GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(m_address.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
    }

    // Starts python3-dbusmock with a template (a name of its own, or a path of a template
    // file) and waits until the name is on the bus. Both bus variables point at this bus.
    pid_t startMock(const std::string& templateName, const std::string& busName)
    {
        const pid_t pid = spawn({ "/usr/bin/python3", "-m", "dbusmock", "--template", templateName },
            { { "DBUS_SESSION_BUS_ADDRESS", m_address }, { "DBUS_SYSTEM_BUS_ADDRESS", m_address } });
        if (!waitForName(busName, true))
            throw std::runtime_error("the mock " + templateName + " did not appear on the bus");
        return pid;
    }

    void stop(pid_t pid, const std::string& busName)
    {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::erase(m_children, pid);
        waitForName(busName, false);
    }

    bool hasOwner(const std::string& name) const
    {
        GVariantPtr reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str())));
        gboolean owned = FALSE;
        if (reply)
            g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    bool waitForName(const std::string& name, bool present) const
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (hasOwner(name) == present)
                return true;
            ::usleep(10000);
        }
        return false;
    }

    // A method call on the test's connection; nothing (and a test failure) on an error.
    GVariantPtr call(const std::string& busName, const std::string& path, const std::string& interface,
        const std::string& method, GVariant* parameters) const
    {
        GErrorPtr error;
        GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), busName.c_str(), path.c_str(),
            interface.c_str(), method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            outParam(error)));
        if (!reply)
            ADD_FAILURE() << method << ": " << (error ? error->message : "no reply");
        return reply;
    }

    // A call on a mock's control interface.
    GVariantPtr mock(const std::string& busName, const std::string& path, const std::string& method, GVariant* parameters) const
    {
        return call(busName, path, "org.freedesktop.DBus.Mock", method, parameters);
    }

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const auto& argument : argv)
                args.push_back(const_cast<char*>(argument.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        m_children.push_back(pid);
        return pid;
    }

    std::filesystem::path m_folder;
    std::string m_address;
    GObjectPtr<GDBusConnection> m_connection;
    std::vector<pid_t> m_children;
};

inline std::filesystem::path mockTemplate(const std::string& name)
{
    return std::filesystem::path(TSR_SOURCE_DIR) / "tests/plugins/device/dbus/mocks" / (name + ".py");
}

} // namespace tsr::testing
