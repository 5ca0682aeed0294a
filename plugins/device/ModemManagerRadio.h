#pragma once

#include "base/GObjectPtr.h"

#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <optional>

namespace tsr {

// The radio access technology of the modem in use, from ModemManager's modem objects on
// the system bus (their AccessTechnologies). The modem is the first connected one (in
// object path order), else the first one. Changes of technology are not reported (the
// connection type follows them at the next reachability change); only the first reading
// is. Main thread only.
class ModemManagerRadio {
public:
    // connection: the system bus (nullptr when there is none). ready runs once the modems
    // have been read for the first time.
    ModemManagerRadio(GDBusConnection* connection, std::function<void()> ready);
    ~ModemManagerRadio();
    ModemManagerRadio(const ModemManagerRadio&) = delete;
    ModemManagerRadio& operator=(const ModemManagerRadio&) = delete;

    // The modem's MMModemAccessTechnology bits; nothing without ModemManager or a modem.
    std::optional<std::uint32_t> accessTechnologies() const;

private:
    static void onManagerReady(GObject*, GAsyncResult*, gpointer);

    std::function<void()> m_ready;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusObjectManager> m_manager;
};

} // namespace tsr
