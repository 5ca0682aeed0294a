/*
 * Opens URLs with the desktop's default application through GIO, without blocking, and reports the
 * outcome to an optional callback.
 */
#include "base/Log.h"
#include "base/CallbackGuard.h"
#include "platform/gtk/GtkPlatform.h"
#include "base/Owned.h"

#include <functional>
#include <gio/gio.h>

namespace tsr::gtk {

namespace {

class GtkURLOpener final : public TSRURLOpener {
public:
    // With no completion, a failure shows up only in the log.
    void openURL(const Url& url) override { openURLReportingOutcome(url, nullptr); }

    void openURLReportingOutcome(const Url& url, std::function<void(bool)> completion) override
    {
        struct Pending {
            std::string uri;
            std::function<void(bool)> completion;
        };
        // Lives on the heap because the launch outlasts this call. The callback takes ownership
        // again and frees it on return; until then it keeps the URI for the log message.
        auto* pending = new Pending { url.absoluteString(), std::move(completion) };
        // The desktop answers later on this thread's main context; a failure is logged.
        g_app_info_launch_default_for_uri_async(pending->uri.c_str(), nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GErrorPtr error;
                // The finish call yields the outcome and fills error on failure; the completion
                // then gets true or false.
                const bool opened = g_app_info_launch_default_for_uri_finish(result, outParam(error));
                guarded("open URL", [&] {
                    if (!opened)
                        logf("ERROR: could not open {}: {}", pending->uri, error ? error->message : "unknown error");
                    if (pending->completion)
                        pending->completion(opened);
                });
            },
            pending);
    }
};

} // namespace

std::unique_ptr<TSRURLOpener> createURLOpener() { return std::make_unique<GtkURLOpener>(); }

} // namespace tsr::gtk
