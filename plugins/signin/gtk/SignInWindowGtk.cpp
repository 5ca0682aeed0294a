/*
 * Shows a provider's sign-in page in its own window and reports one answer. open() builds a
 * Session holding the widgets and the completion, with WebKit and GTK signals pointing at it. The
 * handlers turn a captured form, a navigation to the return URL, a failed load or a closed window
 * into a call to finish(). That takes the session out of m_session, so later signals find nothing
 * to answer, silences it, and defers its destruction and the completion to a later turn. close(),
 * a new open() and the destructor drop a session still in m_session with its completion uncalled.
 */
#include "plugins/signin/gtk/SignInWindowGtk.h"

#include "base/CallbackGuard.h"
#include "base/Dispatcher.h"
#include "base/GObjectPtr.h"
#include "base/JsonHelpers.h"
#include "base/Owned.h"
#include "base/Log.h"
#include "core/TSRURLOpener.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/signin/oidc/SignInError.h"
#include "platform/gtk/GtkWebContext.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

using oidc::SignInErrorCode;
using oidc::signInError;

namespace {

constexpr int kDefaultWidth = 520;
constexpr int kDefaultHeight = 720;

// Runs at the start of every document, before the page's own scripts: a form submitted
// to the return URL, by the user or by script (the provider's answer page submits itself),
// hands its fields to the window instead of leaving.
std::string captureScript(const Url& redirectURI)
{
    // The address goes in as JSON, whose quoting makes it a valid script string. Both hooks are
    // needed: form.submit() called by script fires no submit event, and a user's submit does not
    // go through that method. The browser's URL parser drops default ports and turns an empty path
    // into "/", so isTarget() agrees with isRedirectTarget() on those. When two elements share a
    // name, the later value wins.
    return "(function () {\n"
           "  'use strict';\n"
           "  var target = new URL("
        + Value(redirectURI.absoluteString()).dump() + ");\n"
           "  function isTarget(action) {\n"
           "    try {\n"
           "      var url = new URL(action, document.baseURI);\n"
           "      return url.protocol === target.protocol && url.host === target.host && url.pathname === target.pathname;\n"
           "    } catch (e) { return false; }\n"
           "  }\n"
           "  function capture(form) {\n"
           "    if (!(form instanceof HTMLFormElement) || !isTarget(form.action)) return false;\n"
           "    var fields = {};\n"
           "    Array.prototype.forEach.call(form.elements, function (element) {\n"
           "      if (element.name && !element.disabled) fields[element.name] = String(element.value);\n"
           "    });\n"
           "    window.webkit.messageHandlers." + std::string(SignInWindowGtk::kMessageHandler) + ".postMessage(JSON.stringify(fields));\n"
           "    return true;\n"
           "  }\n"
           "  var submit = HTMLFormElement.prototype.submit;\n"
           "  HTMLFormElement.prototype.submit = function () { if (!capture(this)) return submit.call(this); };\n"
           "  document.addEventListener('submit', function (event) { if (capture(event.target)) event.preventDefault(); }, true);\n"
           "})();\n";
}

// Null when the engine is gone, has no view, or the view is not inside a window; open() then shows
// a window without a parent.
GtkWindow* parentWindow(const TSRPresenterContext& context)
{
    auto engine = context.engine.lock();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    if (!view || !GTK_IS_WIDGET(view))
        return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(view);
    // gtk_widget_get_toplevel() returns the topmost ancestor even when that is no window, hence
    // the checks before the cast.
    return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::optional<oidc::FormFields> fieldsFromJSON(const std::string& text)
{
    const auto value = readPageJson(text);
    if (!value || !value->is_object())
        return std::nullopt;
    oidc::FormFields fields;
    for (const auto& [name, field] : value->items()) {
        // The capture script writes string values only, so one value of another type rejects the
        // whole message instead of leaving a partial answer.
        if (!field.is_string())
            return std::nullopt;
        fields.emplace_back(name, field.get<std::string>());
    }
    return fields;
}

} // namespace

// One open window: its widgets, where the answer must go, and who to tell.
struct SignInWindowGtk::Session {
    // Not owning. The owner holds this session until finish() takes it, and silence() then
    // disconnects the handlers that use this pointer.
    SignInWindowGtk* owner = nullptr;
    Url redirectURI;
    Completion completion;
    GObjectPtr<GtkWidget> window;
    GObjectPtr<GtkWidget> headerBar;
    GObjectPtr<WebKitUserContentManager> contentManager;
    GObjectPtr<WebKitWebView> webView;
    // Zero once disconnected, so silence() can run from finish() and again from the destructor
    // without unregistering twice.
    gulong messageSignal = 0;

    // Stops every callback into this session and hides the window; the widgets themselves
    // go when the session does, outside WebKit's and GTK's signal handlers.
    void silence()
    {
        if (contentManager && messageSignal) {
            g_signal_handler_disconnect(contentManager.get(), messageSignal);
            messageSignal = 0;
            webkit_user_content_manager_unregister_script_message_handler(contentManager.get(), kMessageHandler);
        }
        if (webView)
            g_signal_handlers_disconnect_by_data(webView.get(), this);
        if (window) {
            g_signal_handlers_disconnect_by_data(window.get(), this);
            gtk_widget_hide(window.get());
        }
    }

    ~Session()
    {
        // Silenced first, since stopping the load and destroying the window can emit signals, and
        // those must not reach a session being destroyed.
        silence();
        if (webView)
            webkit_web_view_stop_loading(webView.get());
        if (window)
            gtk_widget_destroy(window.get());
    }

    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        guarded("sign-in window message", [&] {
            GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
            // The script posts its fields as one JSON string. Text that is missing or does not
            // parse still ends the sign-in, with InvalidResponse.
            auto fields = text ? fieldsFromJSON(text.get()) : std::nullopt;
            if (fields)
                session->owner->finish(std::move(*fields));
            else
                session->owner->finish(signInError(SignInErrorCode::InvalidResponse, "The provider's answer could not be read."));
        });
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        return guarded("sign-in window policy", FALSE, [&]() -> gboolean {
            // FALSE leaves the decision to WebKit, here for responses; TRUE further down means it
            // has been made. The cast that follows holds for the two navigation types only.
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                return FALSE;
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            auto url = Url::parse(webkit_uri_request_get_uri(request));
            // Tested before the new-window case, so the return URL is caught even when the page
            // asks for it in a new window, rather than handed to the browser.
            if (url && isRedirectTarget(*url, session->redirectURI)) {
                // The answer stops here: the return URL is never loaded.
                webkit_policy_decision_ignore(decision);
                const char* method = webkit_uri_request_get_http_method(request);
                // A missing method counts as GET. A posted answer that reaches this point has its
                // fields in the body, which is not read here, so it ends as InvalidResponse.
                const bool isGet = !method || g_ascii_strcasecmp(method, "GET") == 0;
                // A fragment wins over the query unless it is empty: "?a=1#b=2" is read as "b=2",
                // while "?a=1#" falls back to "a=1".
                const std::string answer = url->fragment().value_or("").empty() ? url->query().value_or("") : *url->fragment();
                auto fields = isGet ? oidc::formDecode(answer) : std::nullopt;
                if (fields && !fields->empty())
                    session->owner->finish(std::move(*fields));
                else
                    session->owner->finish(signInError(SignInErrorCode::InvalidResponse, "The provider's answer could not be read."));
                return TRUE;
            }
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                // Help and account pages the provider links to belong in the user's browser.
                webkit_policy_decision_ignore(decision);
                if (url && (url->scheme() == "https" || url->scheme() == "http"))
                    TSRURLOpener::shared().openURL(*url);
                return TRUE;
            }
            return FALSE;
        });
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        return guarded("sign-in window load", FALSE, [&]() -> gboolean {
            // Navigations stopped above, and ones the page itself replaced, are no failure.
            if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
                || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
                return FALSE;
            // The return URL is onDecidePolicy()'s to answer, so a failure there is not reported
            // as a network error.
            auto url = uri ? Url::parse(uri) : std::nullopt;
            if (url && isRedirectTarget(*url, session->redirectURI))
                return FALSE;
            session->owner->finish(signInError(
                SignInErrorCode::Network, std::string("The sign-in page could not be loaded: ") + (error ? error->message : "unknown error")));
            // TRUE keeps WebKit from showing its own error page.
            return TRUE;
        });
    }

    static void onURIChanged(WebKitWebView* view, GParamSpec*, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        guarded("sign-in window address", [&] {
            // The site the user is typing their password into is always in sight.
            auto url = Url::parse(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
            // An https page shows the bare host; another scheme is put in front, so plain http
            // stands out. An address that does not parse clears the subtitle.
            const std::string site = url ? (url->scheme() == "https" ? "" : url->scheme() + "://") + url->host() : std::string();
            gtk_header_bar_set_subtitle(GTK_HEADER_BAR(session->headerBar.get()), site.c_str());
        });
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        return guarded("sign-in window close", TRUE, [&]() -> gboolean {
            session->owner->finish(signInError(SignInErrorCode::Cancelled, "The user closed the sign-in window."));
            // TRUE stops GTK from destroying the window itself; the session does that later.
            return TRUE;
        });
    }
};

SignInWindowGtk::SignInWindowGtk(const TSRPresenterContext& context, std::string title)
    : m_context(context)
    , m_title(std::move(title))
{
}

// Defined here because Session is incomplete in the header.
SignInWindowGtk::~SignInWindowGtk() = default;

void SignInWindowGtk::open(const Url& authorizationURL, const Url& redirectURI, Completion completion)
{
    m_session.reset();
    auto session = std::make_unique<Session>();
    session->owner = this;
    session->redirectURI = redirectURI;
    session->completion = std::move(completion);

    // The manager must be ready before the view exists, as WebKit takes it only at construction,
    // like the context and the ephemeral flag.
    session->contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    const std::string script = captureScript(redirectURI);
    auto* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(session->contentManager.get(), userScript);
    webkit_user_script_unref(userScript);
    const std::string signal = std::string("script-message-received::") + kMessageHandler;
    // Connected before the handler is registered, so no message can arrive with nobody listening.
    session->messageSignal = g_signal_connect(session->contentManager.get(), signal.c_str(), G_CALLBACK(Session::onMessage), session.get());
    webkit_user_content_manager_register_script_message_handler(session->contentManager.get(), kMessageHandler);

    // Its own website data, dropped when the window closes: the provider's cookies do not
    // mix with the application's and do not outlive the sign-in.
    session->webView = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        GtkWebContext::shared(), "user-content-manager", session->contentManager.get(), "is-ephemeral", TRUE, nullptr)));
    WebKitWebView* view = session->webView.get();
    // The handlers get the session's raw address, which stays the same when the unique_ptr moves
    // into m_session below.
    g_signal_connect(view, "decide-policy", G_CALLBACK(Session::onDecidePolicy), session.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(Session::onLoadFailed), session.get());
    g_signal_connect(view, "notify::uri", G_CALLBACK(Session::onURIChanged), session.get());

    session->window = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(session->window.get());
    session->headerBar = GObjectPtr<GtkWidget>::retain(gtk_header_bar_new());
    gtk_header_bar_set_title(GTK_HEADER_BAR(session->headerBar.get()), m_title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(session->headerBar.get()), TRUE);
    // The title bar is set before the window is shown, as GTK may not apply it to a visible one.
    gtk_window_set_titlebar(window, session->headerBar.get());
    gtk_window_set_title(window, m_title.c_str());
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    if (GtkWindow* parent = parentWindow(m_context)) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_modal(window, TRUE);
        gtk_window_set_destroy_with_parent(window, TRUE);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(session->window.get(), "delete-event", G_CALLBACK(Session::onDelete), session.get());
    gtk_widget_show_all(session->window.get());
    gtk_window_present(window);

    // Stored before loading starts, because finish() ignores outcomes while m_session is empty.
    m_session = std::move(session);
    webkit_web_view_load_uri(view, authorizationURL.absoluteString().c_str());
}

void SignInWindowGtk::close() { m_session.reset(); }

void SignInWindowGtk::finish(Result<oidc::FormFields> outcome)
{
    // An answer was already taken or the session was dropped; only the first outcome counts.
    if (!m_session)
        return;
    // The window is hidden at once; it is destroyed, and the answer given, on a later turn,
    // out of the WebKit or GTK signal handler this may be called from.
    std::shared_ptr<Session> session(std::move(m_session));
    Completion completion = std::move(session->completion);
    session->silence();
    // The lambda does not capture this, so the answer still arrives if the SignInWindowGtk is
    // destroyed in the meantime.
    Dispatcher::shared().dispatchMain([session, completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        // The window is destroyed before the completion runs, so the completion may open another
        // one.
        session.reset();
        if (completion)
            completion(std::move(outcome));
    });
}

} // namespace tsr::gtk
