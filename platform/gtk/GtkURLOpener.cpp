#include "base/Log.h"
#include "base/CallbackGuard.h"
#include "platform/gtk/GtkPlatform.h"
#include "base/Owned.h"

#include <gio/gio.h>

namespace tsr::gtk {

namespace {

class GtkURLOpener final : public TSRURLOpener {
public:
    void openURL(const Url& url) override
    {
        // Fire and forget: the outcome is only logged.
        auto* text = new std::string(url.absoluteString());
        g_app_info_launch_default_for_uri_async(text->c_str(), nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
                GErrorPtr error;
                if (!g_app_info_launch_default_for_uri_finish(result, outParam(error))) {
                    guarded("open URL", [&] {
                        logf("ERROR: could not open {}: {}", *uri, error ? error->message : "unknown error");
                    });
                }
            },
            text);
    }
};

} // namespace

std::unique_ptr<TSRURLOpener> createURLOpener() { return std::make_unique<GtkURLOpener>(); }

} // namespace tsr::gtk
