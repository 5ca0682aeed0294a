#include "plugins/inappbrowser/gtk/TSRWKInAppBrowserUIDelegate.h"

#include "base/CallbackGuard.h"

namespace tsr::gtk {

namespace {

// Button titles are the keys themselves: the application has no localisations for them.
constexpr const char* kOk = "OK";
constexpr const char* kCancel = "Cancel";

struct PendingPanel {
    WebKitScriptDialog* dialog;
    GtkWidget* entry;
    bool answered = false;

    // OK answers true (and the field's text); anything else answers as cancelled: false,
    // and no text for a prompt.
    void answer(bool ok)
    {
        if (answered)
            return;
        answered = true;
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok && entry)
            webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    }
};

} // namespace

TSRWKInAppBrowserUIDelegate::TSRWKInAppBrowserUIDelegate(std::string title)
    : m_title(std::move(title))
{
}

bool TSRWKInAppBrowserUIDelegate::runScriptDialog(WebKitScriptDialog* dialog)
{
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return false;
    const char* message = webkit_script_dialog_get_message(dialog);
    GtkWindow* parent = getViewController();
    GtkWidget* panel = gtk_message_dialog_new(parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
        GTK_BUTTONS_NONE, "%s", message ? message : "");
    gtk_widget_set_name(panel, "tsr-inappbrowser-panel");
    gtk_window_set_title(GTK_WINDOW(panel), m_title.c_str());
    // The title is the panel's heading as well: window managers may not show it.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(panel), "%s", message ? message : "");
    g_object_set(panel, "text", m_title.c_str(), nullptr);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_dialog_add_button(GTK_DIALOG(panel), kCancel, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(panel), kOk, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);

    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_widget_set_name(entry, "tsr-inappbrowser-panel-field");
        const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_entry_set_text(GTK_ENTRY(entry), text ? text : "");
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(panel))), entry, FALSE, FALSE, 0);
    }

    // The page waits until its dialog is closed, which may be long after this returns.
    webkit_script_dialog_ref(dialog);
    auto* pending = new PendingPanel { dialog, entry };
    g_signal_connect_data(panel, "response", G_CALLBACK(+[](GtkDialog* panel, int response, gpointer data) {
        guarded("script panel response", [&] { static_cast<PendingPanel*>(data)->answer(response == GTK_RESPONSE_OK); });
        gtk_widget_destroy(GTK_WIDGET(panel));
    }),
        pending,
        [](gpointer data, GClosure*) {
            // A panel destroyed with its window still answers the page, as cancelled.
            auto* pending = static_cast<PendingPanel*>(data);
            guarded("script panel destroyed", [&] { pending->answer(false); });
            delete pending;
        },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(panel);
    return true;
}

} // namespace tsr::gtk
