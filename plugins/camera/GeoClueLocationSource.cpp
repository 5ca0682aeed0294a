/*
 * Gets one position from GeoClue2 through a chain of asynchronous D-Bus calls, each callback
 * starting the next: connect, GetClient, set DesktopId, set RequestedAccuracyLevel, subscribe,
 * Start, then read the object a LocationUpdated signal names. A Request carries the state of one
 * chain, and its finish() ends it with a position or a reason. Pending calls of the chain each own
 * a counted reference to the Request, while the signal subscription and the timer hold weak ones.
 * The callbacks run in the main context that was the thread's default in requestLocation, so the
 * Request needs no lock.
 */
#include "plugins/camera/GeoClueLocationSource.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "base/Owned.h"

#include <cfloat>
#include <gio/gio.h>

namespace tsr {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
// GCLUE_ACCURACY_LEVEL_EXACT: the nearest ten metres a photo's position is asked for.
constexpr guint32 kAccuracyExact = 8;

} // namespace

// One request in flight: it keeps itself alive through the GLib callbacks it is handed to
// and answers exactly once, whichever of the answer, an error or the time limit comes first.
struct GeoClueLocationSource::Request : std::enable_shared_from_this<Request> {
    CompletionHandler<void(std::optional<picture::GeoLocation>)> completion;
    std::string desktopId;
    GObjectPtr<GDBusConnection> bus;
    // Empty until GetClient has answered; finish() takes an empty path to mean there is no client
    // to stop.
    std::string clientPath;
    guint signalId = 0;
    GSourcePtr timer;
    // Shared by the connection attempt and each call except Stop. Cancelling does not drop the
    // callbacks: they still run, with an error, and so free the reference keep() gave them.
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    bool answered = false;
    // The request holds itself until it has answered: while it waits for the signal no
    // call of its own is in flight.
    std::shared_ptr<Request> keepAlive;

    // Hands a reference to this request to a GLib callback, taken back in it.
    gpointer keep() { return new std::shared_ptr<Request>(shared_from_this()); }
    // Frees the heap-held pointer and returns a copy that keeps the request alive until the
    // callback ends. Each keep() needs exactly one take(): without it the request leaks, and a
    // second one would free the pointer twice.
    static std::shared_ptr<Request> take(gpointer data)
    {
        std::unique_ptr<std::shared_ptr<Request>> held(static_cast<std::shared_ptr<Request>*>(data));
        return *held;
    }

    // Ends the request by success, failure or time limit. Later calls return at the first check,
    // so the callbacks that cancelling sets off cannot answer again.
    void finish(std::optional<picture::GeoLocation> location, const std::string& why = {})
    {
        if (answered)
            return;
        answered = true;
        // Breaks the cycle of the request owning itself, yet holds that reference to the end of
        // this function, past the last use of a member.
        auto hold = std::move(keepAlive);
        if (!location)
            logf("Camera: no position from GeoClue: {}", why);
        timer.reset();
        g_cancellable_cancel(cancellable.get());
        if (bus && signalId)
            g_dbus_connection_signal_unsubscribe(bus.get(), signalId);
        signalId = 0;
        // The call gets no cancellable, as the request's own is already cancelled and would stop
        // this one too.
        if (bus && !clientPath.empty()) {
            // Stopping is a courtesy to the service; nobody waits for its answer.
            g_dbus_connection_call(bus.get(), kService, clientPath.c_str(), kClientInterface, "Stop", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr, nullptr);
        }
        completion(std::move(location));
    }

    // The 10000 ms bound one call, not the chain. If two calls take 9 s each, neither times out,
    // but with the default limit of 15 s the timer ends the request during the second. The done
    // callback must take() its data.
    void call(const char* path, const char* interface, const char* method, GVariant* parameters, const GVariantType* replyType,
        void (*done)(GObject*, GAsyncResult*, gpointer))
    {
        g_dbus_connection_call(bus.get(), kService, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, 10000,
            cancellable.get(), done, keep());
    }

    // In "(ssv)" g_variant_new wraps the value in a variant itself, so callers pass the bare
    // string or number.
    void setProperty(const char* name, GVariant* value, void (*done)(GObject*, GAsyncResult*, gpointer))
    {
        g_dbus_connection_call(bus.get(), kService, clientPath.c_str(), "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", kClientInterface, name, value), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, cancellable.get(), done, keep());
    }

    // Finishes a call; on failure answers nothing with the reason. Null reply = failed.
    GVariantPtr reply(GObject* source, GAsyncResult* result, const char* step)
    {
        GErrorPtr error;
        // Finishing is needed even after the request was answered, to collect the result or the
        // error; that is why callers run reply() before they look at answered.
        GVariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
        if (!value && !answered)
            finish(std::nullopt, std::string(step) + ": " + (error ? error->message : "no answer"));
        return value;
    }

    static void onBus(GObject*, GAsyncResult* result, gpointer data)
    {
        auto self = take(data);
        guarded("GeoClue bus", [&] {
            GErrorPtr error;
            self->bus = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, outParam(error)));
            if (self->answered)
                return;
            if (!self->bus) {
                self->finish(std::nullopt, std::string("no system bus: ") + (error ? error->message : ""));
                return;
            }
            self->call(kManagerPath, kManagerInterface, "GetClient", nullptr, G_VARIANT_TYPE("(o)"), onClient);
        });
    }

    static void onClient(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto self = take(data);
        guarded("GeoClue client", [&] {
            auto value = self->reply(source, result, "GetClient");
            if (!value || self->answered)
                return;
            // "&o" borrows the path from value, so it is copied into clientPath before value is
            // freed.
            const gchar* path = nullptr;
            g_variant_get(value.get(), "(&o)", &path);
            self->clientPath = path;
            // GeoClue wants the desktop id set before Start, so Start waits for the replies to
            // both properties.
            self->setProperty("DesktopId", g_variant_new_string(self->desktopId.c_str()), onDesktopIdSet);
        });
    }

    static void onDesktopIdSet(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto self = take(data);
        guarded("GeoClue desktop id", [&] {
            if (!self->reply(source, result, "setting DesktopId") || self->answered)
                return;
            self->setProperty("RequestedAccuracyLevel", g_variant_new_uint32(kAccuracyExact), onAccuracySet);
        });
    }

    static void onAccuracySet(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto self = take(data);
        guarded("GeoClue accuracy", [&] {
            if (!self->reply(source, result, "setting RequestedAccuracyLevel") || self->answered)
                return;
            // Subscribed before Start, so the first update cannot be missed.
            self->signalId = g_dbus_connection_signal_subscribe(self->bus.get(), kService, kClientInterface, "LocationUpdated",
                self->clientPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onLocationUpdated,
                new std::weak_ptr<Request>(self), [](gpointer weak) { delete static_cast<std::weak_ptr<Request>*>(weak); });
            self->call(self->clientPath.c_str(), kClientInterface, "Start", nullptr, nullptr, onStarted);
        });
    }

    static void onStarted(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto self = take(data);
        guarded("GeoClue start", [&] { self->reply(source, result, "Start"); });
    }

    static void onLocationUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        gpointer data)
    {
        auto self = static_cast<std::weak_ptr<Request>*>(data)->lock();
        if (!self || self->answered)
            return;
        guarded("GeoClue update", [&] {
            const gchar* oldPath = nullptr;
            const gchar* newPath = nullptr;
            g_variant_get(parameters, "(&o&o)", &oldPath, &newPath);
            // A second signal during this read starts a read of its own; whichever ends first
            // answers and cancels the other.
            g_dbus_connection_call(self->bus.get(), kService, newPath, "org.freedesktop.DBus.Properties", "GetAll",
                g_variant_new("(s)", kLocationInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000,
                self->cancellable.get(), onLocationRead, self->keep());
        });
    }

    static void onLocationRead(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto self = take(data);
        guarded("GeoClue location", [&] {
            auto value = self->reply(source, result, "reading the location");
            if (!value || self->answered)
                return;
            GVariantPtr properties(g_variant_get_child_value(value.get(), 0));
            picture::GeoLocation location;
            // A lookup fails for a missing key and for a value of another type alike; either one
            // ends the request without a position.
            if (!g_variant_lookup(properties.get(), "Latitude", "d", &location.latitude)
                || !g_variant_lookup(properties.get(), "Longitude", "d", &location.longitude)) {
                self->finish(std::nullopt, "the location has no latitude or longitude");
                return;
            }
            double altitude = -DBL_MAX;
            // GeoClue writes -DBL_MAX for an unknown altitude.
            if (g_variant_lookup(properties.get(), "Altitude", "d", &altitude) && altitude > -DBL_MAX)
                location.altitude = altitude;
            guint64 seconds = 0, micros = 0;
            // Seconds and microseconds since 1970: (1700000000, 250000) is a quarter of a second
            // after 1700000000. A missing time or zero seconds falls back to the present.
            if (g_variant_lookup(properties.get(), "Timestamp", "(tt)", &seconds, &micros) && seconds > 0)
                location.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::microseconds(micros));
            else
                location.timestamp = std::chrono::system_clock::now();
            self->finish(location);
        });
    }

    static gboolean onTimeLimit(gpointer data)
    {
        auto self = static_cast<std::weak_ptr<Request>*>(data)->lock();
        if (self) {
            self->timer.release();
            guarded("GeoClue time limit", [&] { self->finish(std::nullopt, "no position within the time limit"); });
        }
        return G_SOURCE_REMOVE;
    }
};

GeoClueLocationSource::GeoClueLocationSource(std::string desktopId, std::chrono::milliseconds timeLimit)
    : m_desktopId(std::move(desktopId))
    , m_timeLimit(timeLimit)
{
}

// A request under way does not refer to this object: it has its own desktop id and completion, and
// may answer after the source is gone.
GeoClueLocationSource::~GeoClueLocationSource() = default;

void GeoClueLocationSource::requestLocation(CompletionHandler<void(std::optional<picture::GeoLocation>)> completion)
{
    auto request = std::make_shared<Request>();
    request->keepAlive = request;
    request->completion = std::move(completion);
    request->desktopId = m_desktopId;
    GSource* timer = g_timeout_source_new(static_cast<guint>(m_timeLimit.count()));
    g_source_set_callback(timer, Request::onTimeLimit, new std::weak_ptr<Request>(request),
        [](gpointer weak) { delete static_cast<std::weak_ptr<Request>*>(weak); });
    // Uses the same context the D-Bus callbacks run in, so the time limit cannot fire in the
    // middle of one of them.
    g_source_attach(timer, g_main_context_get_thread_default());
    request->timer.reset(timer);
    // A connection of its own rather than the process's shared one: nothing else depends on
    // it, and it goes away with the request.
    GErrorPtr error;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, outParam(error)));
    if (!address) {
        // Here the completion runs before requestLocation returns, so a caller must be ready for
        // an answer during the call.
        request->finish(std::nullopt, std::string("no system bus: ") + (error ? error->message : ""));
        return;
    }
    g_dbus_connection_new_for_address(address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, request->cancellable.get(), Request::onBus, request->keep());
}

} // namespace tsr
