/*
 * Asks the user about a refused permission and can open the place where it is changed. present
 * returns at once and answers later, through a small heap object owned by the dialog's signal
 * connection. openPrivacySettings is separate: the caller decides whether to call it after a
 * Settings answer, and its failures are only logged.
 */
#include "plugins/camera/gtk/GtkPermissionAlert.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/file/PhotoLibrary.h"

#include <gtk/gtk.h>

namespace tsr::gtk {

namespace {

// Positive values cannot clash with GTK's built-in responses, which are negative.
enum { kResponseOK = 1, kResponseSettings = 2 };

struct AlertCall {
    CompletionHandler<void(PermissionAlert::Choice)> completion;
};

} // namespace

GtkPermissionAlert::GtkPermissionAlert(const TSRPresenterContext& context)
    : m_context(context)
{
}

void GtkPermissionAlert::present(const std::string& title, const std::string& message, CompletionHandler<void(Choice)> completion)
{
    auto engine = m_context.engine.lock();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
    GtkWindow* parent = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
    // The dialog is destroyed along with its parent window, which ends in the cleanup function
    // below.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
        GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_widget_set_name(dialog, "tsr-camera-alert");
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "OK", kResponseOK, "Settings", kResponseSettings, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseOK);
    auto* call = new AlertCall { std::move(completion) };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            guarded("camera alert", [&] {
                auto* call = static_cast<AlertCall*>(data);
                // Taken out before the dialog is destroyed, so that the cleanup does not find it
                // and answer a second time. The dialog is already gone when the completion runs.
                auto completion = std::move(call->completion);
                gtk_widget_destroy(GTK_WIDGET(dialog));
                // Everything but the Settings button counts as OK, including Escape or the close
                // button, which send a negative response.
                if (completion)
                    completion(response == kResponseSettings ? Choice::Settings : Choice::OK);
            });
        }),
        call, [](gpointer data, GClosure*) {
            // Runs when the signal connection is released, after a button press as well as after a
            // destruction without one, and is the one place that frees the call.
            auto* call = static_cast<AlertCall*>(data);
            // A dialog destroyed without an answer (its window went away) counts as "OK".
            if (call->completion)
                call->completion(Choice::OK);
            delete call;
        },
        G_CONNECT_DEFAULT);
    gtk_widget_show_all(dialog);
}

void GtkPermissionAlert::openPrivacySettings(Subject subject)
{
    if (subject == Subject::Library) {
        const auto folder = PhotoLibrary::userPicturesDirectory().parent_path();
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
        // If no URI could be made, the launch is skipped and error stays null, so the log shows
        // the fixed text.
        if (!uri || !g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            logf("Camera: the folder {} cannot be opened: {}", folder.string(), error ? error->message : "no file manager");
            if (error)
                g_error_free(error);
        }
        g_free(uri);
        return;
    }
    // Returns the full path as a new string, freed at the end, or null when the program is not on
    // the PATH.
    gchar* program = g_find_program_in_path("gnome-control-center");
    if (!program) {
        logLine("Camera: no privacy settings to open (GNOME Settings is not installed)");
        return;
    }
    gchar* argv[] = { program, const_cast<gchar*>("camera"), nullptr };
    GError* error = nullptr;
    // The call does not wait for the program. As no child watch is requested, GLib reaps the
    // process itself.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        logf("Camera: the privacy settings cannot be opened: {}", error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
    }
    g_free(program);
}

} // namespace tsr::gtk
