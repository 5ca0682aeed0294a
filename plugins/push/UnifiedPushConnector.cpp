/*
 * Connects the application to a UnifiedPush distributor over the D-Bus session bus and passes what
 * the distributor sends to the delegate. start exports the connector object, watches for
 * distributors and secures the bus name; from there a chain of asynchronous replies lists the
 * distributors, chooses one and registers with it, by version 2 of the protocol first and version
 * 1 if that is unknown. Incoming calls of either version end in handleCall, which checks them
 * against the token and, for endpoints and unregistration, the distributor's current owner.
 * Callbacks hold a weak reference to m_alive, so one that arrives after destruction does nothing.
 */
#include "plugins/push/UnifiedPushConnector.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "base/Owned.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

namespace tsr {

namespace {

constexpr const char* kDistributorPath = "/org/unifiedpush/Distributor";
constexpr const char* kDistributor1 = "org.unifiedpush.Distributor1";
constexpr const char* kDistributor2 = "org.unifiedpush.Distributor2";
constexpr const char* kConnector1 = "org.unifiedpush.Connector1";
constexpr const char* kConnector2 = "org.unifiedpush.Connector2";
constexpr const char* kSucceeded = "REGISTRATION_SUCCEEDED";
// What very old distributors answered for a successful registration.
constexpr const char* kOldSucceeded = "NEW_ENDPOINT";
constexpr std::size_t kMaximumEndpointSize = 1000;
constexpr int kCallTimeoutMs = 25000;

// GDBus checks the arguments of incoming calls against these signatures before it dispatches them,
// so handleCall can unpack them with fixed format strings. The two interfaces differ in shape:
// Connector2 takes and returns one dictionary, while Connector1 takes positional arguments and
// returns nothing. A change here needs the matching change in handleCall.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.unifiedpush.Connector2">
    <method name="Message"><arg type="a{sv}" name="args" direction="in"/><arg type="a{sv}" name="result" direction="out"/></method>
    <method name="NewEndpoint"><arg type="a{sv}" name="args" direction="in"/><arg type="a{sv}" name="result" direction="out"/></method>
    <method name="Unregistered"><arg type="a{sv}" name="args" direction="in"/><arg type="a{sv}" name="result" direction="out"/></method>
  </interface>
  <interface name="org.unifiedpush.Connector1">
    <method name="Message"><arg type="s" name="token" direction="in"/><arg type="ay" name="message" direction="in"/><arg type="s" name="messageIdentifier" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/></method>
    <method name="NewEndpoint"><arg type="s" name="token" direction="in"/><arg type="s" name="endpoint" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/></method>
    <method name="Unregistered"><arg type="s" name="token" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/></method>
  </interface>
</node>)";

// Parsed on first use and kept for the life of the process, because the interface descriptions
// looked up in it are pointers into this node.
GDBusNodeInfo* connectorNode()
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    return node;
}

// An entry that is absent or has another type gives an empty string. The looked-up pointer belongs
// to the dictionary, and returning a std::string copies the text out of it.
std::string stringEntry(GVariant* dictionary, const char* key)
{
    const char* value = nullptr;
    if (dictionary && g_variant_lookup(dictionary, key, "&s", &value) && value)
        return value;
    return {};
}

// A D-Bus return value must be a tuple, hence the dictionary inside parentheses. The result is a
// floating reference: whoever receives it last has to sink it, as
// g_dbus_method_invocation_return_value does.
GVariant* emptyDictionary() { return g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)); }

// Tells whether the peer answered that it does not know the called interface, which is the one
// failure that leads to a retry with version 1. Local failures such as a timeout or a cancelled
// call are not remote errors and give false.
bool isUnknownInterface(const GError* error)
{
    if (!error || !g_dbus_error_is_remote_error(error))
        return false;
    GCharPtr name(g_dbus_error_get_remote_error(error));
    const std::string remote = name ? name.get() : "";
    return remote == "org.freedesktop.DBus.Error.UnknownMethod" || remote == "org.freedesktop.DBus.Error.UnknownInterface"
        || remote == "org.freedesktop.DBus.Error.UnknownObject";
}

bool looksLikeEndpoint(const std::string& endpoint)
{
    return !endpoint.empty() && endpoint.size() <= kMaximumEndpointSize
        && (endpoint.rfind("https://", 0) == 0 || endpoint.rfind("http://", 0) == 0);
}

using Alive = std::weak_ptr<UnifiedPushConnector*>;
using ReplyHandler = std::function<void(UnifiedPushConnector&, GVariant* reply, const GError* error)>;

// Allocated by callMethod for one call and freed by onCallFinished, which GIO runs once for that
// call, also when it failed or was cancelled.
struct PendingCall {
    Alive alive;
    ReplyHandler done;
};

void onCallFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    // Ownership is taken first so that the early return below frees the record as well.
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
    auto alive = pending->alive.lock();
    // The lock fails once the connector's own share of the pointer is gone. The pointer can also
    // be null while a callback further up the stack still holds a share of it, so both have to be
    // tested.
    if (!alive || !*alive)
        return;
    guarded("UnifiedPush reply", [&] { pending->done(**alive, reply.get(), error.get()); });
}

} // namespace

// The C callbacks of the bus, reaching the connector through a pointer that goes null when
// the connector is destroyed.
struct UnifiedPushConnector::Callbacks {
    // Both exported interfaces arrive here. An invocation must be answered exactly once on each
    // path, since the answer also releases it and an unanswered caller would wait until its
    // timeout.
    static void methodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto alive = static_cast<Alive*>(data)->lock();
        if (!alive || !*alive) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "shutting down");
            return;
        }
        const bool handled = guarded("UnifiedPush call", false, [&] {
            (*alive)->handleCall(interface, method, sender ? sender : "", parameters, invocation);
            return true;
        });
        // handled is true only when the lambda ran to its end; otherwise the caller gets an error
        // instead of silence.
        if (!handled)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "internal error");
    }

    // Runs only if the connector requested the name itself. When the application already owned it,
    // ensureBusName goes straight to findDistributor.
    static void nameAcquired(GDBusConnection*, const gchar*, gpointer data)
    {
        auto alive = static_cast<Alive*>(data)->lock();
        if (alive && *alive)
            guarded("UnifiedPush name", [&] { (*alive)->findDistributor(); });
    }

    // GIO reports a name that could not be acquired in the first place through this callback too,
    // so it also covers a failed request from ensureBusName.
    static void nameLost(GDBusConnection*, const gchar* name, gpointer data)
    {
        auto alive = static_cast<Alive*>(data)->lock();
        if (alive && *alive) {
            guarded("UnifiedPush name", [&] {
                (*alive)->unavailable(std::string("the bus name ") + name + " belongs to another process");
            });
        }
    }

    // Does two jobs: it keeps the chosen distributor's unique name current, and it resumes a
    // search that had found no distributor.
    static void nameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer data)
    {
        auto alive = static_cast<Alive*>(data)->lock();
        if (!alive || !*alive)
            return;
        const gchar* name = nullptr;
        const gchar* oldOwner = nullptr;
        const gchar* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        UnifiedPushConnector& self = **alive;
        guarded("UnifiedPush distributors", [&] {
            const std::string distributor = name;
            // A distributor that restarts gets a new unique name, say :1.57 after :1.42, and its
            // calls carry the new one. When it leaves the bus the new owner is empty, and
            // fromDistributor then refuses every sender until it returns.
            if (distributor == self.m_distributor)
                self.m_distributorOwner = newOwner;
            // A non-empty new owner means the name appeared rather than vanished. The flag is
            // cleared before the search so that a second distributor appearing meanwhile does not
            // start another; chooseDistributor sets it again if the search finds nothing.
            if (self.m_waitingForDistributor && *newOwner && distributor.rfind(kDistributorPrefix, 0) == 0) {
                self.m_waitingForDistributor = false;
                logf("UnifiedPush: distributor {} appeared", distributor);
                self.findDistributor();
            }
        });
    }

    // Each registration and subscription gets its own heap copy of the weak pointer, which GLib
    // hands back here when it drops that registration.
    static void freeAlive(gpointer data) { delete static_cast<Alive*>(data); }
};

UnifiedPushConnector::UnifiedPushConnector(Options options, Delegate& delegate)
    : m_options(std::move(options))
    , m_delegate(delegate)
    , m_alive(std::make_shared<UnifiedPushConnector*>(this))
{
}

// The shared pointer is nulled before anything is torn down, so a callback that runs during or
// after the teardown sees no connector. Cancelling does not suppress the callbacks of pending
// calls; they still arrive later and free their PendingCall.
UnifiedPushConnector::~UnifiedPushConnector()
{
    *m_alive = nullptr;
    if (m_cancellable)
        g_cancellable_cancel(m_cancellable.get());
    if (m_connection) {
        for (unsigned id : m_registrations)
            g_dbus_connection_unregister_object(m_connection.get(), id);
        if (m_distributorsSubscription)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), m_distributorsSubscription);
    }
    // Set only when the connector asked for the name itself; a name owned by the application is
    // left alone.
    if (m_nameOwnerId)
        g_bus_unown_name(m_nameOwnerId);
}

// Does nothing when a connection is already held. If the session bus cannot be reached,
// m_connection stays null, so start can be called again later.
void UnifiedPushConnector::start()
{
    if (m_connection)
        return;
    m_cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    if (m_options.connection) {
        m_connection = m_options.connection;
    } else {
        GErrorPtr error;
        // The call returns a reference of its own to the shared session connection, which adopt
        // takes over without adding another.
        m_connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, outParam(error)));
        if (!m_connection) {
            unavailable(std::string("no session bus (") + (error ? error->message : "unknown error") + ")");
            return;
        }
    }
    // The order matters: the object must be exported before any registration, because the
    // distributor may call it as soon as it knows the service. The watch comes before the listing
    // so that a distributor appearing in between is not missed, and the name is needed because
    // registration passes it as the address to call.
    serveObject();
    watchDistributors();
    ensureBusName();
}

// Both versions are served at the same path from the start, since which one the distributor speaks
// is known only after it answers the registration. If one cannot be exported the other is still
// served, and only successful ids are kept for the destructor.
void UnifiedPushConnector::serveObject()
{
    static const GDBusInterfaceVTable vtable { &Callbacks::methodCall, nullptr, nullptr, {} };
    for (const char* name : { kConnector2, kConnector1 }) {
        GErrorPtr error;
        const unsigned id = g_dbus_connection_register_object(m_connection.get(), kConnectorPath,
            g_dbus_node_info_lookup_interface(connectorNode(), name), &vtable, new Alive(m_alive), &Callbacks::freeAlive,
            outParam(error));
        if (id)
            m_registrations.push_back(id);
        else
            logf("ERROR: UnifiedPush: cannot serve {}: {}", name, error ? error->message : "unknown error");
    }
}

void UnifiedPushConnector::watchDistributors()
{
    m_distributorsSubscription = g_dbus_connection_signal_subscribe(m_connection.get(), "org.freedesktop.DBus",
        "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", "org.unifiedpush.Distributor",
        G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &Callbacks::nameOwnerChanged, new Alive(m_alive), &Callbacks::freeAlive);
}

// Calls a method and hands the reply (or the error) to done, unless the connector is gone.
static void callMethod(GDBusConnection* connection, GCancellable* cancellable, const std::weak_ptr<UnifiedPushConnector*>& alive,
    const std::string& destination, const char* path, const char* interface, const char* method, GVariant* parameters,
    const char* replyType, ReplyHandler done)
{
    // GIO turns a reply whose type differs from replyType into an error, so done may unpack a
    // non-null reply with the matching format without checking it. A null replyType accepts any
    // reply. The floating parameters are consumed by this call.
    g_dbus_connection_call(connection, destination.c_str(), path, interface, method, parameters,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
        &onCallFinished, new PendingCall { alive, std::move(done) });
}

// Asks who owns the bus name before requesting it, which gives three outcomes: this connection
// owns it and the search begins at once, another connection owns it and push is unavailable, or
// nobody does and the name is requested.
void UnifiedPushConnector::ensureBusName()
{
    callMethod(m_connection.get(), m_cancellable.get(), m_alive, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", m_options.busName.c_str()), "(s)",
        [](UnifiedPushConnector& self, GVariant* reply, const GError*) {
            const gchar* owner = nullptr;
            // The bus answers a name without an owner with an error, so a null reply leaves owner
            // null and leads to the request below.
            if (reply)
                g_variant_get(reply, "(&s)", &owner);
            if (owner && std::string(owner) == g_dbus_connection_get_unique_name(self.m_connection.get())) {
                // The application (GApplication) already owns its name on this connection.
                self.findDistributor();
                return;
            }
            if (owner) {
                self.unavailable("the bus name " + self.m_options.busName + " belongs to another process");
                return;
            }
            // Without DO_NOT_QUEUE the request would wait behind an owner that took the name in
            // the meantime; with it, nameLost reports the failure. The search goes on from
            // nameAcquired.
            self.m_nameOwnerId = g_bus_own_name_on_connection(self.m_connection.get(), self.m_options.busName.c_str(),
                G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &Callbacks::nameAcquired, &Callbacks::nameLost,
                new Alive(self.m_alive), &Callbacks::freeAlive);
        });
}

// Merges the running names with those the bus can start. A listing that fails adds nothing, and
// the other one still counts.
void UnifiedPushConnector::findDistributor()
{
    // Shared by the two reply handlers, which outlive this function. The set drops a distributor
    // that is both running and activatable, and it sorts the names, which chooseDistributor relies
    // on when it takes the first.
    auto names = std::make_shared<std::set<std::string>>();
    auto collect = [names](GVariant* reply) {
        if (!reply)
            return;
        GVariantIter* iterator = nullptr;
        const gchar* name = nullptr;
        // This format allocates an iterator that has to be freed below, whereas the names it
        // yields point into the reply and are copied by the insert.
        g_variant_get(reply, "(as)", &iterator);
        while (g_variant_iter_next(iterator, "&s", &name)) {
            if (std::string(name).rfind(kDistributorPrefix, 0) == 0)
                names->insert(name);
        }
        g_variant_iter_free(iterator);
    };
    callMethod(m_connection.get(), m_cancellable.get(), m_alive, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ListNames", nullptr, "(as)",
        [names, collect](UnifiedPushConnector& self, GVariant* reply, const GError*) {
            collect(reply);
            // Installed distributors that are not running are started by the call to them.
            callMethod(self.m_connection.get(), self.m_cancellable.get(), self.m_alive, "org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr, "(as)",
                [names, collect](UnifiedPushConnector& self, GVariant* reply, const GError*) {
                    collect(reply);
                    self.chooseDistributor(std::vector<std::string>(names->begin(), names->end()));
                });
        });
}

// Expects sorted names. An empty list is not final: the flag set here makes nameOwnerChanged
// search again when a distributor appears.
void UnifiedPushConnector::chooseDistributor(std::vector<std::string> names)
{
    if (names.empty()) {
        m_waitingForDistributor = true;
        unavailable("no UnifiedPush distributor on the session bus");
        return;
    }
    auto present = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // The user's choice (UNIFIEDPUSH_DISTRIBUTOR=<name>, as KDE's connector reads it), else the
    // distributor of the last run, else the first by name.
    std::string chosen = names.front();
    // The variable holds the name without the prefix. A choice that is not present falls through
    // to the next rule: with distributors a and b, the variable set to c and b used in the last
    // run, b is chosen.
    if (const char* wanted = std::getenv("UNIFIEDPUSH_DISTRIBUTOR"); wanted && present(kDistributorPrefix + std::string(wanted)))
        chosen = kDistributorPrefix + std::string(wanted);
    else if (!m_options.preferredDistributor.empty() && present(m_options.preferredDistributor))
        chosen = m_options.preferredDistributor;
    // Recorded before the calls below so that nameOwnerChanged can already match it. A distributor
    // that is not running has no owner yet; the Register call starts it, and its owner is then
    // filled in from that signal.
    m_distributor = chosen;
    callMethod(m_connection.get(), m_cancellable.get(), m_alive, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", chosen.c_str()), "(s)",
        [](UnifiedPushConnector& self, GVariant* reply, const GError*) {
            const gchar* owner = nullptr;
            if (reply)
                g_variant_get(reply, "(&s)", &owner);
            self.m_distributorOwner = owner ? owner : "";
            self.registerWithDistributor(2);
        });
}

// Tries the given version and, from version 2 only, falls back to version 1, so there is at most
// one retry. Success here does not bring an endpoint; that comes later as a NewEndpoint call to
// the exported object.
void UnifiedPushConnector::registerWithDistributor(int version)
{
    GVariant* parameters = nullptr;
    if (version == 2) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "service", g_variant_new_string(m_options.busName.c_str()));
        g_variant_builder_add(&builder, "{sv}", "token", g_variant_new_string(m_options.token.c_str()));
        // The version 2 dictionary can leave the description out, while version 1 has three fixed
        // positions and sends it even when it is empty.
        if (!m_options.description.empty())
            g_variant_builder_add(&builder, "{sv}", "description", g_variant_new_string(m_options.description.c_str()));
        // Passing the builder ends it and moves its contents into the tuple, so it needs no
        // separate cleanup.
        parameters = g_variant_new("(a{sv})", &builder);
    } else {
        parameters = g_variant_new("(sss)", m_options.busName.c_str(), m_options.token.c_str(), m_options.description.c_str());
    }
    callMethod(m_connection.get(), m_cancellable.get(), m_alive, m_distributor, kDistributorPath,
        version == 2 ? kDistributor2 : kDistributor1, "Register", parameters, version == 2 ? "(a{sv})" : "(ss)",
        [version](UnifiedPushConnector& self, GVariant* reply, const GError* error) {
            if (!reply) {
                if (version == 2 && isUnknownInterface(error)) {
                    self.registerWithDistributor(1);
                    return;
                }
                self.unavailable("the distributor " + self.m_distributor
                    + " did not answer the registration: " + (error ? error->message : "no reply"));
                return;
            }
            std::string result;
            std::string reason;
            if (version == 2) {
                // The child comes with a reference of its own, which GVariantPtr releases; the
                // strings are copied out before that happens.
                GVariantPtr answer(g_variant_get_child_value(reply, 0));
                result = stringEntry(answer.get(), "success");
                reason = stringEntry(answer.get(), "reason");
            } else {
                const gchar* first = nullptr;
                const gchar* second = nullptr;
                g_variant_get(reply, "(&s&s)", &first, &second);
                result = first;
                reason = second;
            }
            if (result != kSucceeded && result != kOldSucceeded) {
                self.unavailable("the distributor " + self.m_distributor + " refused the registration"
                    + (reason.empty() ? std::string() : ": " + reason));
                return;
            }
            // Set only after an accepted registration. A non-zero value is what lets unregister
            // send anything, and it selects the interface to use.
            self.m_version = version;
            logf("UnifiedPush: registered with {} (version {})", self.m_distributor, version);
        });
}

// Does nothing unless a registration was accepted. The reply is ignored and m_version stays as it
// is; it returns to 0 when the distributor calls Unregistered.
void UnifiedPushConnector::unregister()
{
    if (!m_connection || m_distributor.empty() || m_version == 0)
        return;
    GVariant* parameters = nullptr;
    if (m_version == 2) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "token", g_variant_new_string(m_options.token.c_str()));
        parameters = g_variant_new("(a{sv})", &builder);
    } else {
        parameters = g_variant_new("(s)", m_options.token.c_str());
    }
    callMethod(m_connection.get(), m_cancellable.get(), m_alive, m_distributor, kDistributorPath,
        m_version == 2 ? kDistributor2 : kDistributor1, "Unregister", parameters, nullptr,
        [](UnifiedPushConnector&, GVariant*, const GError*) { });
}

void UnifiedPushConnector::unavailable(const std::string& reason) { m_delegate.unifiedPushUnavailable(reason); }

// Bus calls carry the sender's unique name, so the comparison is with the owner and not with the
// well-known name. The check for an empty owner matters because methodCall passes a missing sender
// as an empty string, which would otherwise match an unknown owner.
bool UnifiedPushConnector::fromDistributor(const std::string& sender) const
{
    return !m_distributorOwner.empty() && sender == m_distributorOwner;
}

// Works in three steps: unpack the arguments of either version into common variables, act on the
// method if the token is ours, and answer the invocation. Ignored calls get the same empty answer
// as handled ones.
void UnifiedPushConnector::handleCall(const std::string& interface, const std::string& method, const std::string& sender,
    GVariant* parameters, GDBusMethodInvocation* invocation)
{
    // Everything about one call, read from either interface version.
    std::string token;
    std::string endpoint;
    std::string messageId;
    GVariantPtr message;
    const bool version2 = interface == kConnector2;
    if (version2) {
        GVariantPtr arguments(g_variant_get_child_value(parameters, 0));
        token = stringEntry(arguments.get(), "token");
        endpoint = stringEntry(arguments.get(), "endpoint");
        messageId = stringEntry(arguments.get(), "id");
        // Null when the entry is absent or is not a byte array, which the Message branch treats as
        // an empty message.
        message = GVariantPtr(g_variant_lookup_value(arguments.get(), "message", G_VARIANT_TYPE_BYTESTRING));
    } else if (method == "Message") {
        const gchar* first = nullptr;
        const gchar* third = nullptr;
        GVariant* bytes = nullptr;
        // The two strings borrow from parameters, but @ay hands out a new reference to the array,
        // so message takes ownership of it.
        g_variant_get(parameters, "(&s@ay&s)", &first, &bytes, &third);
        token = first;
        messageId = third;
        message = GVariantPtr(bytes);
    } else if (method == "NewEndpoint") {
        const gchar* first = nullptr;
        const gchar* second = nullptr;
        g_variant_get(parameters, "(&s&s)", &first, &second);
        token = first;
        endpoint = second;
    } else {
        const gchar* first = nullptr;
        g_variant_get(parameters, "(&s)", &first);
        token = first;
    }
    // Version 1 methods return nothing, for which a null reply stands. The version 2 reply is
    // floating, so a path that does not send it has to release it.
    GVariant* reply = version2 ? emptyDictionary() : nullptr;

    // Calls for another token, and malformed ones, are ignored (answered with nothing).
    if (token != m_options.token) {
        if (!token.empty())
            logf("UnifiedPush: ignored {} for an unknown token", method);
    } else if (method == "NewEndpoint") {
        if (!fromDistributor(sender))
            logf("UnifiedPush: ignored NewEndpoint from {}, which is not the distributor", sender);
        else if (!looksLikeEndpoint(endpoint))
            logLine("UnifiedPush: ignored NewEndpoint without a usable endpoint URL");
        else
            m_delegate.unifiedPushEndpoint(endpoint, m_distributor);
    } else if (method == "Message") {
        gsize size = 0;
        // The last argument is the element size: the array holds single bytes, so size counts
        // bytes. It stays 0 when there is no message.
        const void* data = message ? g_variant_get_fixed_array(message.get(), &size, 1) : nullptr;
        if (!data || size == 0 || size > kMaximumMessageSize) {
            logf("UnifiedPush: ignored a message of {} bytes", size);
        } else {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            m_delegate.unifiedPushMessage(Bytes(bytes, bytes + size));
            // Answering with the message's id acknowledges it to the distributor.
            if (version2 && !messageId.empty()) {
                // The empty reply is about to be replaced. Sinking turns its floating reference
                // into an owned one, and the unref then frees it.
                g_variant_unref(g_variant_ref_sink(reply));
                GVariantBuilder builder;
                g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_string(messageId.c_str()));
                reply = g_variant_new("(a{sv})", &builder);
            }
        }
    } else if (method == "Unregistered") {
        if (!fromDistributor(sender)) {
            logf("UnifiedPush: ignored Unregistered from {}, which is not the distributor", sender);
        } else {
            // Cleared before the delegate is told, so a call to unregister from within the
            // delegate finds no registration and sends nothing.
            m_version = 0;
            m_delegate.unifiedPushUnregistered();
        }
    } else {
        if (reply)
            g_variant_unref(g_variant_ref_sink(reply));
        // This answer already consumes the invocation, so the function must return before the
        // normal answer below.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
        return;
    }
    // Sinks the floating reply and releases the invocation. It is needed for version 1 as well,
    // where null stands for an empty tuple.
    g_dbus_method_invocation_return_value(invocation, reply);
}

} // namespace tsr
