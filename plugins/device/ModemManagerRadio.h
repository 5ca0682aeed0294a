#pragma once

#include "base/GObjectPtr.h"

#include <cstdint>
#include <gio/gio.h>
#include <optional>

namespace tsr {

// The radio access technology of the modem in use, from ModemManager's modem objects on
// the system bus (their AccessTechnologies). The modem is the first connected one (in
// object path order), else the first one. Its changes are not reported: the connection
// type only follows them at the next reachability change. Main thread only.
class ModemManagerRadio {
public:
    // connection: the system bus (nullptr when there is none).
    explicit ModemManagerRadio(GDBusConnection* connection);
    ~ModemManagerRadio();
    ModemManagerRadio(const ModemManagerRadio&) = delete;
    ModemManagerRadio& operator=(const ModemManagerRadio&) = delete;

    // The modem's MMModemAccessTechnology bits; nothing without ModemManager or a modem.
    std::optional<std::uint32_t> accessTechnologies() const;

private:
    static void onManagerReady(GObject*, GAsyncResult*, gpointer);

    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusObjectManager> m_manager;
};

} // namespace tsr
