/*
 * Finds modems through a GDBus object manager whose creation starts in the constructor and ends in
 * onManagerReady. Until then, and for good if creation fails, accessTechnologies() returns
 * nothing. Afterwards each call walks the manager's objects and their cached properties, so it
 * does not wait for the bus.
 */
#include "plugins/device/ModemManagerRadio.h"

#include "base/CallbackGuard.h"
#include "base/Owned.h"

#include <string>

namespace tsr {

namespace {

constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr int kModemStateConnected = 11;

// T has to be std::uint32_t or std::int32_t and agree with type. The type check comes first
// because the GVariant getters accept only a value of exactly their own type; a missing or
// differently typed property gives nothing.
template <typename T> std::optional<T> cachedProperty(GDBusProxy* proxy, const char* name, const GVariantType* type)
{
    GVariantPtr value(g_dbus_proxy_get_cached_property(proxy, name));
    if (!value || !g_variant_is_of_type(value.get(), type))
        return std::nullopt;
    if constexpr (std::is_same_v<T, std::uint32_t>)
        return g_variant_get_uint32(value.get());
    else
        return g_variant_get_int32(value.get());
}

} // namespace

ModemManagerRadio::ModemManagerRadio(GDBusConnection* connection, std::function<void()> ready)
    : m_ready(std::move(ready))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
    if (!connection)
        return;
    g_dbus_object_manager_client_new(connection, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START,
        "org.freedesktop.ModemManager1", "/org/freedesktop/ModemManager1", nullptr, nullptr, nullptr,
        m_cancellable.get(), onManagerReady, this);
}

// A creation still under way holds a raw pointer to this object; once cancelled, it returns before
// using it.
ModemManagerRadio::~ModemManagerRadio() { g_cancellable_cancel(m_cancellable.get()); }

void ModemManagerRadio::onManagerReady(GObject*, GAsyncResult* result, gpointer data)
{
    GErrorPtr error;
    GDBusObjectManager* manager = g_dbus_object_manager_client_new_finish(result, outParam(error));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    // Without a manager there is simply no modem to ask.
    auto* self = static_cast<ModemManagerRadio*>(data);
    if (!manager)
        return;
    // Stored before ready runs, so a callback that asks for accessTechnologies() already sees the
    // modems.
    self->m_manager = GObjectPtr<GDBusObjectManager>::adopt(manager);
    // What was known before (a cellular link of unknown technology) may read differently now.
    guarded("ModemManager ready", [&] {
        if (self->m_ready)
            self->m_ready();
    });
}

std::optional<std::uint32_t> ModemManagerRadio::accessTechnologies() const
{
    if (!m_manager)
        return std::nullopt;
    GList* objects = g_dbus_object_manager_get_objects(m_manager.get());
    std::optional<std::string> chosenPath;
    std::optional<std::uint32_t> chosen;
    bool chosenConnected = false;
    for (GList* item = objects; item; item = item->next) {
        auto* object = G_DBUS_OBJECT(item->data);
        GDBusInterface* modem = g_dbus_object_get_interface(object, kModemInterface);
        if (!modem)
            continue;
        auto* proxy = G_DBUS_PROXY(modem);
        const std::string path = g_dbus_object_get_object_path(object);
        // A missing State compares unequal to the constant, so such a modem counts as not
        // connected.
        const bool connected = cachedProperty<std::int32_t>(proxy, "State", G_VARIANT_TYPE_INT32) == kModemStateConnected;
        const auto technologies = cachedProperty<std::uint32_t>(proxy, "AccessTechnologies", G_VARIANT_TYPE_UINT32);
        // Connected beats unconnected, then the smaller path wins, whatever order the list comes
        // in. Paths compare as text: between two connected modems, one ending in "/10" is chosen
        // over one ending in "/9".
        const bool better = !chosenPath || (connected && !chosenConnected) || (connected == chosenConnected && path < *chosenPath);
        if (better) {
            chosenPath = path;
            // Zero stands for a modem of unknown technology, which callers can tell from nothing,
            // meaning no modem.
            chosen = technologies.value_or(0);
            chosenConnected = connected;
        }
        g_object_unref(modem);
    }
    // The list and a reference to each object belong to the caller, so both are released.
    g_list_free_full(objects, g_object_unref);
    return chosen;
}

} // namespace tsr
