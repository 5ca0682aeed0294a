#include "platform/gtk/GtkWebContext.h"

#include "base/Log.h"
#include "base/GObjectPtr.h"
#include "platform/gtk/GtkPlatformWebView.h"
#include "platform/gtk/WebExtensionsDirectory.h"
#include "base/Owned.h"

#include <set>

namespace tsr::gtk {

namespace {

struct ContextState {
    std::filesystem::path dataDirectory;
    std::filesystem::path cacheDirectory;
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> schemes;
};

ContextState& state()
{
    static ContextState instance;
    return instance;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (auto* owner = GtkPlatformWebView::fromWebView(view)) {
        owner->handleSchemeRequest(request);
        return;
    }
    GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "no handler for this request"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

} // namespace

void GtkWebContext::configure(std::filesystem::path dataDirectory, std::filesystem::path cacheDirectory)
{
    auto& current = state();
    if (current.context) {
        logLine("ERROR: the web context is already in use; its data directories stay as they are");
        return;
    }
    current.dataDirectory = std::move(dataDirectory);
    current.cacheDirectory = std::move(cacheDirectory);
}

WebKitWebContext* GtkWebContext::shared()
{
    auto& current = state();
    if (!current.context) {
        const std::string data = current.dataDirectory.string();
        const std::string cache = current.cacheDirectory.string();
        auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data.empty() ? nullptr : data.c_str(), "base-cache-directory",
            cache.empty() ? nullptr : cache.c_str(), nullptr));
        current.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
        // The content processes load the bridge's extension, which offers the page the byte
        // path. Without it byte buffers travel as Base64 and everything else works the same.
        // Its folder is mounted (read only) into the content processes' sandbox when that is
        // on; it is the only folder of the program they need.
        if (auto extensions = WebExtensionsDirectory::forThisProgram()) {
            webkit_web_context_set_web_extensions_directory(current.context.get(), extensions->c_str());
            webkit_web_context_add_path_to_sandbox(current.context.get(), extensions->c_str(), TRUE);
        } else {
            logf("The bridge's web process extension ({}) was not found; byte buffers travel as Base64",
                WebExtensionsDirectory::kModuleName);
        }
    }
    return current.context.get();
}

void GtkWebContext::ensureScheme(const std::string& scheme)
{
    auto& current = state();
    if (current.schemes.count(scheme))
        return;
    WebKitWebContext* context = shared();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    // The application scheme is the page's own origin: it must count as secure so fetch,
    // storage and other secure-context features work, and allow cross-origin requests.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    current.schemes.insert(scheme);
}

} // namespace tsr::gtk
