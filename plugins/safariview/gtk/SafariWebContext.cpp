/*
 * Builds one web context on the first call and returns the same one afterwards, so the sheets
 * share cookies and cache. The static pointer keeps ownership; callers only borrow it.
 */
#include "plugins/safariview/gtk/SafariWebContext.h"

#include "base/Bundle.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/Paths.h"

#include <filesystem>

namespace tsr::gtk {

WebKitWebContext* SafariWebContext::shared()
{
    static GObjectPtr<WebKitWebContext> context;
    // This check takes no lock, so calls must come from one thread.
    if (context)
        return context.get();
    const AppPaths paths = AppPaths::forIdentifier(Bundle::main().identifier());
    const std::filesystem::path data = paths.library / "SafariView";
    const std::filesystem::path cache = paths.caches / "SafariView";
    std::error_code error;
    // The error_code form reports failure without throwing; it is logged and the setup goes on.
    std::filesystem::create_directories(data, error);
    if (error)
        logf("ERROR: the browser sheet's data folder {} could not be made: {}", data.string(), error.message());
    std::filesystem::create_directories(cache, error);
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // The context keeps its own reference to the manager, so the local one may end here.
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Cookies outlive the process, as a browser's do.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
        (data / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return context.get();
}

} // namespace tsr::gtk
