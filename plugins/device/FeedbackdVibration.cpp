/*
 * Sends one asynchronous D-Bus call for each vibrate() and reads the outcome in onTriggered. A
 * missing bus and a missing service both go through reportAbsent, whose flag holds back repeated
 * lines until a call succeeds, while other errors are logged each time. The object must outlive
 * its callbacks or cancel them, because they carry a raw pointer to it.
 */
#include "plugins/device/FeedbackdVibration.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "base/Owned.h"

namespace tsr {

FeedbackdVibration::FeedbackdVibration(GDBusConnection* connection, std::string applicationId)
    : m_connection(GObjectPtr<GDBusConnection>::retain(connection))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    , m_applicationId(std::move(applicationId))
{
}

// Makes pending calls finish with G_IO_ERROR_CANCELLED, the one result for which onTriggered
// leaves without using the object.
FeedbackdVibration::~FeedbackdVibration() { g_cancellable_cancel(m_cancellable.get()); }

void FeedbackdVibration::vibrate()
{
    if (!m_connection) {
        reportAbsent("there is no session bus");
        return;
    }
    // Lives on the stack without a clear call: g_variant_new consumes the builder when it fills
    // the a{sv} part.
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "profile", g_variant_new_string("quiet"));
    // Timeout -1: the feedback plays once, at its natural length. The call may start
    // feedbackd where the bus can activate it.
    g_dbus_connection_call(m_connection.get(), "org.sigxcpu.Feedback", "/org/sigxcpu/Feedback", "org.sigxcpu.Feedback",
        "TriggerFeedback", g_variant_new("(ssa{sv}i)", m_applicationId.c_str(), kEvent, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(), onTriggered, this);
}

void FeedbackdVibration::onTriggered(GObject* source, GAsyncResult* result, gpointer data)
{
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* self = static_cast<FeedbackdVibration*>(data);
    guarded("TriggerFeedback", [&] {
        if (reply) {
            self->m_absenceLogged = false;
            return;
        }
        // Only an error sent over the bus has a remote name. A local one, such as a timeout, gives
        // null, so the name stays empty and the general log line is used.
        GCharPtr remote(error ? g_dbus_error_get_remote_error(error.get()) : nullptr);
        const std::string name = remote ? remote.get() : "";
        if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
            self->reportAbsent("feedbackd (org.sigxcpu.Feedback) is not on the session bus");
        else
            logf("ERROR: vibrate: feedbackd refused the feedback: {}", error ? error->message : "no reply");
    });
}

void FeedbackdVibration::reportAbsent(const char* reason)
{
    if (m_absenceLogged)
        return;
    m_absenceLogged = true;
    logf("Vibration is not available: {}", reason);
}

} // namespace tsr
