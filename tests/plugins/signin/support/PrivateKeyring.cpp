/*
 * Starts a D-Bus daemon, and optionally a keyring daemon on it, as child processes confined to one
 * directory. The constructor works in strict order: directories, bus configuration, bus, then
 * keyring, since each step needs the one before. A child that has started may not be usable yet,
 * so each start is followed by polling for a visible sign: the socket file for the bus, an owned
 * service name for the keyring. Failures throw nothing here; they leave a text in m_error, which
 * makes ready() false.
 */
#include "PrivateKeyring.h"

#include "ChildProcess.h"
#include "base/Owned.h"

#include <csignal>
#include <fstream>
#include <gio/gio.h>
#include <thread>

namespace tsr::signin_testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSecretService = "org.freedesktop.secrets";

// Tests the condition every 20 ms, and once more after the deadline, so a condition that came true
// during the last sleep still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

} // namespace

bool PrivateKeyring::nameHasOwner(const std::string& busAddress, const std::string& name)
{
    GErrorPtr error;
    // Opens a connection of its own to the given address instead of GLib's shared session
    // connection, which would follow the environment of the test process.
    GObjectPtr<GDBusConnection> connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, outParam(error)));
    if (!connection)
        return false;
    GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, outParam(error)));
    // Stays FALSE when the call fails or takes over two seconds, so an unanswered query reads as
    // "no owner" and a polling caller simply asks again.
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return owned;
}

PrivateKeyring::PrivateKeyring(const fs::path& directory, bool withKeyring)
    : m_directory(directory)
{
    fs::create_directories(directory / "keyring-runtime");
    fs::create_directories(dataDirectory());
    fs::permissions(directory / "keyring-runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path socket = directory / "keyring-runtime/bus";
    const fs::path config = directory / "bus.conf";
    // The temporary stream is closed at the end of the statement, so the daemon started below
    // reads a complete file.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << socket.string()
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    e2e::ChildProcess::Options bus;
    bus.program = "/usr/bin/dbus-daemon";
    // Without forking, the daemon remains the direct child, and the pid signalled in the
    // destructor is its own.
    bus.arguments = { "--config-file=" + config.string(), "--nofork", "--nopidfile" };
    bus.timeout = std::chrono::minutes(30);
    m_bus = std::make_unique<e2e::ChildProcess>(bus);
    if (!m_bus->start() || !waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(10))) {
        m_error = "the private D-Bus session bus did not start";
        return;
    }
    // Set only once the socket exists; after a failed start the address stays empty.
    m_busAddress = "unix:path=" + socket.string();
    if (!withKeyring)
        return;

    // The keyring reads the login password from its standard input.
    const fs::path password = directory / "keyring-password";
    std::ofstream(password) << "tessara-test-keyring";
    e2e::ChildProcess::Options keyring;
    keyring.program = "/bin/sh";
    // The shell receives the path as $0, which keeps spaces in it harmless, and exec replaces the
    // shell so that SIGTERM reaches the daemon itself.
    keyring.arguments = { "-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\"", password.string() };
    keyring.environment = {
        { "DBUS_SESSION_BUS_ADDRESS", m_busAddress },
        { "XDG_DATA_HOME", dataDirectory().string() },
        { "XDG_RUNTIME_DIR", (directory / "keyring-runtime").string() },
        { "HOME", directory.string() },
    };
    keyring.unset = { "DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK" };
    keyring.timeout = std::chrono::minutes(30);
    m_keyring = std::make_unique<e2e::ChildProcess>(keyring);
    if (!m_keyring->start() || !waitFor([&] { return nameHasOwner(m_busAddress, kSecretService); }, std::chrono::seconds(20)))
        m_error = "GNOME Keyring's secret service did not start on the private bus (is gnome-keyring installed?)";
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring goes first, while its bus is still running. Either pointer can be null, after an
    // early return or without a keyring.
    for (auto* child : { m_keyring.get(), m_bus.get() }) {
        if (child && child->pid() > 0) {
            child->kill(SIGTERM);
            child->wait();
        }
    }
}

} // namespace tsr::signin_testing
