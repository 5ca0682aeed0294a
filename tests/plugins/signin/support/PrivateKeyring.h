#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tsr::e2e {
class ChildProcess;
}

namespace tsr::signin_testing {

// A desktop secret store of the test's own: a private D-Bus session bus (which starts no
// services on demand, so nothing of the machine's own session is ever reached) and, when
// asked for, GNOME Keyring's secret service on it, with a login keyring unlocked by a
// test password and kept in the given directory. Both are stopped with this object.
class PrivateKeyring {
public:
    PrivateKeyring(const std::filesystem::path& directory, bool withKeyring);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty when something did not start (error() says what).
    const std::string& busAddress() const { return m_busAddress; }
    bool ready() const { return !m_busAddress.empty() && m_error.empty(); }
    const std::string& error() const { return m_error; }
    // Where the keyring keeps its files.
    std::filesystem::path dataDirectory() const { return m_directory / "keyring-data"; }

    // True when a name has an owner on the bus.
    static bool nameHasOwner(const std::string& busAddress, const std::string& name);

private:
    std::filesystem::path m_directory;
    std::unique_ptr<e2e::ChildProcess> m_bus;
    std::unique_ptr<e2e::ChildProcess> m_keyring;
    std::string m_busAddress;
    std::string m_error;
};

} // namespace tsr::signin_testing
