/*
 * Creates browser screens that look up their parent window when they need it, and empties the
 * application's WebKit data store. Both cookie clean-ups share one helper, which lists the
 * cookies, starts a deletion for each chosen one and counts the operations still running; removing
 * all website data is a single asynchronous call. The caller's completion travels through WebKit
 * as heap-allocated user data, and the last callback runs it and then frees it.
 */
#include "plugins/inappbrowser/gtk/GtkInAppBrowserPresenter.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "platform/gtk/GtkWebContext.h"
#include "plugins/inappbrowser/gtk/TSRWKInAppBrowserViewController.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

namespace {

WebKitWebsiteDataManager* defaultStore()
{
    return webkit_web_context_get_website_data_manager(GtkWebContext::shared());
}

// One clean-up of cookies: done once the listing and every deletion it started are.
struct CookieDeletion {
    CompletionHandler<void()> completion;
    bool sessionOnly = false;
    // Starts at one for the listing itself, so the count cannot reach zero while deletions are
    // still being started. With three matching cookies it rises to 4, the listing's own release
    // makes it 3, and the three deletions bring it to 0. With no cookies the listing's release
    // ends the clean-up at once.
    int outstanding = 1;

    static void release(CookieDeletion* deletion)
    {
        if (--deletion->outstanding > 0)
            return;
        guarded("cookie clean-up", [&] { deletion->completion(); });
        delete deletion;
    }
};

// Deletes the cookies of the default store (only those without an expiry date when
// sessionOnly is set), one by one, then calls the completion once.
void deleteCookies(bool sessionOnly, CompletionHandler<void()> completion)
{
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(defaultStore());
    auto* deletion = new CookieDeletion { std::move(completion), sessionOnly };
    webkit_cookie_manager_get_all_cookies(cookies, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* deletion = static_cast<CookieDeletion*>(data);
            GErrorPtr error;
            // On failure the list is null, so the loop is skipped and the release below still runs
            // the completion; the caller is not told of the error, which is only logged.
            GList* all = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, outParam(error));
            if (error)
                logf("ERROR: the cookies could not be listed: {}", error->message);
            for (GList* item = all; item; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                if (deletion->sessionOnly && soup_cookie_get_expires(cookie))
                    continue;
                ++deletion->outstanding;
                webkit_cookie_manager_delete_cookie(WEBKIT_COOKIE_MANAGER(source), cookie, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        // The outcome is dropped: a cookie that could not be deleted counts as
                        // done, so one failure does not hold back the completion.
                        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                        CookieDeletion::release(static_cast<CookieDeletion*>(data));
                    },
                    deletion);
            }
            // The listing hands over both the list and its cookies, so both are freed here.
            g_list_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            CookieDeletion::release(deletion);
        },
        deletion);
}

} // namespace

std::shared_ptr<InAppBrowserScreen> GtkInAppBrowserPresenter::createScreen(
    const TSRInAppBrowserOptions& options, const TSRPreferences& settings)
{
    // A weak reference, because the screen keeps this provider and must not keep the engine alive
    // through it. Once the engine is gone the provider answers null.
    std::weak_ptr<TSRWebViewEngineProtocol> engine = m_context.engine;
    return TSRWKInAppBrowserViewController::create(options, settings, [engine]() -> GtkWindow* {
        auto current = engine.lock();
        auto* view = current ? static_cast<GtkWidget*>(current->engineWebView()) : nullptr;
        GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
        // For a widget that is not inside a window, GTK returns the topmost ancestor or the widget
        // itself, hence the type check before the cast.
        return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    });
}

void GtkInAppBrowserPresenter::removeAllWebsiteData(CompletionHandler<void()> completion)
{
    auto* pending = new CompletionHandler<void()>(std::move(completion));
    // A time span of 0 sets no age limit, so data of the requested types goes however old it is.
    webkit_website_data_manager_clear(defaultStore(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CompletionHandler<void()>> pending(static_cast<CompletionHandler<void()>*>(data));
            GErrorPtr error;
            if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, outParam(error)))
                logf("ERROR: the website data could not be removed: {}", error ? error->message : "unknown error");
            guarded("website data clean-up", [&] { (*pending)(); });
        },
        pending);
}

void GtkInAppBrowserPresenter::deleteAllCookies(CompletionHandler<void()> completion)
{
    deleteCookies(false, std::move(completion));
}

void GtkInAppBrowserPresenter::deleteSessionCookies(CompletionHandler<void()> completion)
{
    deleteCookies(true, std::move(completion));
}

} // namespace tsr::gtk
