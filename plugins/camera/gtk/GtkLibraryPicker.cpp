/*
 * Shows one file chooser at a time and passes the chosen path, or nothing, to the caller. A
 * response, a dismissal, a new pick and destruction all end in finish, which takes the chooser
 * down and then answers the completion.
 */
#include "plugins/camera/gtk/GtkLibraryPicker.h"

#include "base/CallbackGuard.h"
#include "core/TSRWebViewEngineProtocol.h"

#include <gtk/gtk.h>

namespace tsr::gtk {

GtkLibraryPicker::GtkLibraryPicker(const TSRPresenterContext& context)
    : m_context(context)
{
}

GtkLibraryPicker::~GtkLibraryPicker() { dismiss(); }

void GtkLibraryPicker::pick(long long mediaType, const std::filesystem::path& folder,
    CompletionHandler<void(std::optional<std::filesystem::path>)> completion)
{
    // A pick still open is answered with no file before the new one takes its place.
    dismiss();
    m_completion = std::move(completion);
    auto engine = m_context.engine.lock();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
    GtkWindow* parent = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    // 1 selects videos and 2 both kinds; any other value means pictures.
    const bool videos = mediaType == 1;
    const bool all = mediaType == 2;
    m_chooser = gtk_file_chooser_native_new(videos ? "Choose a Video" : all ? "Choose a Picture or Video" : "Choose a Picture", parent,
        GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, videos ? "Videos" : all ? "Pictures and videos" : "Pictures");
    if (!videos)
        gtk_file_filter_add_mime_type(filter, "image/*");
    if (videos || all)
        gtk_file_filter_add_mime_type(filter, "video/*");
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(m_chooser), filter);
    // The error_code form does not throw. A missing or unreadable folder just leaves the chooser
    // at its own starting place.
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(m_chooser), folder.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_chooser), TRUE);
    g_signal_connect(m_chooser, "response", G_CALLBACK(onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_chooser));
}

void GtkLibraryPicker::onResponse(GtkFileChooserNative* chooser, int response, void* data)
{
    guarded("library chooser", [&] {
        auto* self = static_cast<GtkLibraryPicker*>(data);
        std::optional<std::filesystem::path> file;
        // Cancelling or closing the chooser leaves file empty. So does a chosen item without a
        // local path, for which GTK returns null.
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
                file = std::filesystem::path(name);
                g_free(name);
            }
        }
        self->finish(std::move(file));
    });
}

void GtkLibraryPicker::finish(std::optional<std::filesystem::path> file)
{
    if (m_chooser) {
        // The handler holds a bare pointer to this picker, so it is cut off before the chooser
        // goes.
        g_signal_handlers_disconnect_by_data(m_chooser, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_chooser));
        // Destroying a native dialog does not drop the reference its constructor returned; this
        // does.
        g_object_unref(m_chooser);
        m_chooser = nullptr;
    }
    if (m_completion) {
        // Moved to a local first, so that the completion can call pick again and store a new
        // handler while this one runs.
        auto completion = std::move(m_completion);
        completion(std::move(file));
    }
}

void GtkLibraryPicker::dismiss() { finish(std::nullopt); }

} // namespace tsr::gtk
