#include "plugins/file/gtk/FileURLSchemeGtk.h"

#include "base/CallbackGuard.h"
#include "platform/gtk/GtkSchemeTask.h"
#include "platform/gtk/GtkWebContext.h"
#include "plugins/file/TSRFilesystemURLProtocol.h"

#include <webkit2/webkit2.h>

namespace tsr::gtk {

namespace {

void onFileRequest(WebKitURISchemeRequest* request, gpointer)
{
    guarded("tsrfile request", [&] {
        auto task = std::make_shared<GtkSchemeTask>(request);
        TSRFilesystemURLProtocol::startLoading(task);
    });
}

} // namespace

void FileURLSchemeGtk::install()
{
    // The context keeps one handler per scheme for its whole life; registering once is enough.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    WebKitWebContext* context = GtkWebContext::shared();
    webkit_web_context_register_uri_scheme(context, TSRFilesystemURLProtocol::scheme(), onFileRequest, nullptr, nullptr);
    // Pages served from the secure application scheme may show stored files (no mixed
    // content) and fetch them.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, TSRFilesystemURLProtocol::scheme());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, TSRFilesystemURLProtocol::scheme());
}

} // namespace tsr::gtk
