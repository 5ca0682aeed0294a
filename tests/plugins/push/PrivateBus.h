#pragma once

#include "base/GObjectPtr.h"

#include <filesystem>
#include <gio/gio.h>
#include <map>
#include <string>

namespace tsr::testing {

// A D-Bus session bus of the test's own (dbus-daemon on a socket in a temporary directory),
// ended with the object. Services in serviceDirectory() are started on demand, as the desktop's
// bus starts installed programs.
class PrivateBus {
public:
    // serviceEnvironment: added to the environment of the programs the bus starts; output: a
    // file for everything the bus and those programs write (their standard output and error).
    explicit PrivateBus(const std::map<std::string, std::string>& serviceEnvironment = {},
        const std::filesystem::path& output = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return m_address; }
    const std::filesystem::path& directory() const { return m_directory; }
    std::filesystem::path serviceDirectory() const { return m_directory / "services"; }
    // A new connection to the bus (not the process's shared session connection), dispatched
    // in the calling thread's default main context.
    GObjectPtr<GDBusConnection> connect() const;

private:
    std::filesystem::path m_directory;
    std::string m_address;
    int m_pid = -1;
};

} // namespace tsr::testing
