/*
 * Lets a test page act on another window of the same program, which it names by title. A command
 * first polls until that window's web view has finished loading, then waits for painting, then
 * performs the request and answers the page. All waiting goes through the main dispatcher, so the
 * main loop stays free to load and draw the page. No window pointer is kept across a wait: each
 * step looks the window up again by title, since it may have closed meanwhile.
 */
#include "TSRSignInProbe.h"

#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tsr::e2e {

namespace {

// 100 waits of 100 ms make the limit ten seconds. The count runs from 100 down to 0, so the window
// is checked up to 101 times.
constexpr int kAttempts = 100;
constexpr std::chrono::milliseconds kPoll { 100 };
// Once the page has loaded, time for it to be painted.
constexpr std::chrono::milliseconds kPaint { 700 };

// Needs an exact title and a visible window, and gives null if there is none. The loop does not
// stop at a match, so of several the last in the list wins.
GtkWindow* windowTitled(const std::string& title)
{
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* text = gtk_window_get_title(window);
        if (text && title == text && gtk_widget_get_visible(GTK_WIDGET(window)))
            found = window;
    }
    // Frees the list only. The windows in it belong to GTK.
    g_list_free(windows);
    return found;
}

WebKitWebView* webViewOf(GtkWindow* window)
{
    // Finds a web view only as the window's direct child, not one nested in another container.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

bool shotOf(GtkWindow* window, const std::string& path)
{
    // Null until the widget is realized, in which case there is nothing to capture.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface)
        return false;
    GdkPixbuf* image = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    if (!image)
        return false;
    const bool saved = gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(image);
    return saved;
}

} // namespace

const TSRPlugin::ActionTable& TSRSignInProbe::actions() const
{
    static const ActionTable table { { "signInWindow", action(&TSRSignInProbe::signInWindow) } };
    return table;
}

void TSRSignInProbe::signInWindow(const TSRInvokedUrlCommand& command)
{
    const std::string title = command.stringArgument(0);
    const std::string what = command.stringArgument(1);
    const std::string argument = command.stringArgument(2);
    // The answer is sent after this method has returned, so it uses a copied callback id and a
    // weak reference. If the plugin is gone by then, nothing is sent.
    auto callbackId = command.callbackId();
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    auto answer = [weak, callbackId](bool ok, const std::string& message) {
        if (auto self = weak.lock(); self && self->commandDelegate())
            self->commandDelegate()->sendPluginResult(
                TSRPluginResult::resultWithStatus(ok ? TSRCommandStatus_OK : TSRCommandStatus_ERROR, message), callbackId);
    };
    auto act = [title, what, argument, answer]() {
        GtkWindow* window = windowTitled(title);
        WebKitWebView* view = window ? webViewOf(window) : nullptr;
        // The page was there when polling ended, but the window can close during the 700 ms left
        // for painting.
        if (!view) {
            answer(false, "the sign-in window went away");
            return;
        }
        if (what == "screenshot") {
            const bool saved = shotOf(window, argument);
            logf("SignInProbe: {} {}", saved ? "saved" : "could not save", argument);
            answer(saved, argument);
        } else if (what == "close") {
            // Only requests the close, so the answer does not wait for the window to disappear.
            gtk_window_close(window);
            answer(true, "closed");
        } else if (what == "click") {
            // Dumping the selector as JSON quotes and escapes it for the script: a[href="x"]
            // becomes "a[href=\"x\"]".
            const std::string script = "document.querySelector(" + Value(argument).dump() + ").click()";
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            answer(true, "clicked");
        } else {
            answer(false, "unknown request " + what);
        }
    };
    // Polls until the window shows its loaded page.
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [title, act, answer, weakPoll = std::weak_ptr<std::function<void(int)>>(poll)](int left) {
        GtkWindow* window = windowTitled(title);
        WebKitWebView* view = window ? webViewOf(window) : nullptr;
        // A view that has not begun to load is not loading either, so the address is checked too.
        if (view && !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view)) {
            Dispatcher::shared().dispatchMainAfter(kPaint, act);
            return;
        }
        // The function refers to itself weakly, because a strong capture would form a cycle and
        // never be freed.
        auto next = weakPoll.lock();
        if (left <= 0 || !next) {
            answer(false, "no sign-in window titled '" + title + "' showed a page");
            return;
        }
        // The timer holds the strong reference that keeps the function alive until its next step.
        Dispatcher::shared().dispatchMainAfter(kPoll, [next, left] { (*next)(left - 1); });
    };
    (*poll)(kAttempts);
}

} // namespace tsr::e2e
