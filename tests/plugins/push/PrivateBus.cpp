/*
 * Starts a separate dbus-daemon in a fresh temporary directory and removes both at the end. The
 * constructor writes the configuration, builds the environment, starts the program and polls until
 * a connection succeeds; only then is m_address set. Each connect() afterwards opens a new
 * connection to that address.
 */
#include "PrivateBus.h"

#include "base/Owned.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace tsr::testing {

PrivateBus::PrivateBus(const std::map<std::string, std::string>& serviceEnvironment, const std::filesystem::path& output)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tsr-bus-XXXXXX").string();
    // mkdtemp() creates the directory and writes its unique name over the X characters in place,
    // so the pattern has to be a writable string.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_directory = pattern;
    std::filesystem::create_directories(serviceDirectory());
    const auto socket = m_directory / "bus";
    const std::string address = "unix:path=" + socket.string();
    // Lets any client own any name and send to any other, so tests can put their own services on
    // the bus. The temporary stream is closed at the end of the statement, so the file is complete
    // before the daemon reads it.
    std::ofstream(m_directory / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address << "</listen><servicedir>" << serviceDirectory().string()
        << "</servicedir><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";

    // Programs the bus starts get this environment (the bus's own, plus its address).
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The caller's values override inherited ones. The address is set after them, so it cannot be
    // overridden and services reach this bus, not the user's session bus.
    for (const auto& [name, value] : serviceEnvironment)
        environment[name] = value;
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    std::vector<std::string> envp;
    for (const auto& [name, value] : environment)
        envp.push_back(name + "=" + value);
    // The pointers are taken in a second pass, once envp has stopped growing; a later push_back
    // could move the strings and leave them dangling.
    std::vector<char*> envPointers;
    for (auto& entry : envp)
        envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    const std::string config = "--config-file=" + (m_directory / "bus.conf").string();
    char program[] = "dbus-daemon";
    char noFork[] = "--nofork";
    char noPidfile[] = "--nopidfile";
    std::vector<char*> argv { program, const_cast<char*>(config.c_str()), noFork, noPidfile, nullptr };
    GPid pid = 0;
    GErrorPtr error;
    // The bus's own complaints (it cannot raise its file limit here) stay out of the test's output.
    const int outputFd = output.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                        : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The child is not reaped by GLib, so the destructor can wait for it with waitpid(). Standard
    // output and error share one descriptor.
    const bool spawned = g_spawn_async_with_fds(nullptr, argv.data(), envPointers.data(),
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, -1, outputFd,
        outputFd, outParam(error));
    if (outputFd >= 0)
        ::close(outputFd);
    // A failed start does not throw: m_pid and m_address are left unassigned.
    if (!spawned)
        return;
    m_pid = pid;
    // The socket appears a moment before the bus takes connections: ready is when one works.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // Tries up to 500 times with 10 ms pauses, about five seconds besides the time the
        // attempts take. The probe is closed at once and serves only as proof that the bus
        // answers.
        if (std::filesystem::exists(socket)) {
            GObjectPtr<GDBusConnection> probe = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr));
            if (probe) {
                g_dbus_connection_close_sync(probe.get(), nullptr, nullptr);
                m_address = address;
                return;
            }
        }
        ::usleep(10000);
    }
}

PrivateBus::~PrivateBus()
{
    // Waits after the signal, so the daemon has ended before its directory is deleted and leaves
    // no zombie process.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code error;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(m_directory, error);
}

GObjectPtr<GDBusConnection> PrivateBus::connect() const
{
    GErrorPtr error;
    // Opens a private connection, unlike the shared one from g_bus_get_sync(), so each caller has
    // its own unique name and can act as a separate program.
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, outParam(error)));
    if (!connection)
        throw std::runtime_error(std::string("cannot connect to the private bus: ") + (error ? error->message : "?"));
    return connection;
}

} // namespace tsr::testing
