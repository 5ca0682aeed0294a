/*
 * Drives a WebKitGTK web view for the rest of the program: requests become WebKit calls, and
 * WebKit's signals become calls on one delegate. Both constructors create the view and then hook
 * its signals up in attach, with the wrapper as the user data. Loads pass through
 * whenRulesInPlace, which queues them until the content rules have been answered for. A load the
 * view starts itself may leave its URL in m_ownLoad, and the policy handler uses that to tell a
 * top-level navigation from one in a frame. Results that arrive later check m_self before calling
 * back, because the wrapper may be gone by then. Bulk bytes travel to and from the page as file
 * descriptors attached to user messages.
 */
#include "platform/gtk/GtkPlatformWebView.h"

#include "base/Log.h"
#include "platform/gtk/ByteChannelProtocol.h"
#include "core/TSRSchemeTask.h"
#include "base/CallbackGuard.h"
#include "platform/gtk/GtkSchemeTask.h"
#include "platform/gtk/GtkWebContext.h"
#include "platform/gtk/JavaScriptValue.h"
#include "base/Owned.h"

#include <cairo.h>
#include <gio/gunixfdlist.h>
#include <string_view>

namespace tsr::gtk {

namespace {

// The view carries a pointer back to its wrapper under this key. attach sets it, fromWebView reads
// it and the destructor clears it, so all three must use the same string.
constexpr const char* kWrapperKey = "tsr-platform-web-view";

// The switch has no default, so a compiler can warn when WebKit gains a navigation type. A value
// outside the listed ones falls out of the switch and counts as Other.
int navigationTypeFrom(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return TSRNavigationTypeLinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return TSRNavigationTypeFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return TSRNavigationTypeBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return TSRNavigationTypeReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return TSRNavigationTypeFormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        break;
    }
    return TSRNavigationTypeOther;
}

// Red sits in the highest byte and alpha in the lowest, and each byte is scaled from 0..255 to
// 0..1. For example 0xFF800040 gives red 1.0, green 128/255 (about 0.50), blue 0.0 and alpha
// 64/255 (about 0.25).
GdkRGBA rgbaFrom(std::uint32_t rgba)
{
    return GdkRGBA { ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0,
        (rgba & 0xFF) / 255.0 };
}

} // namespace

// A script message handler name bound to the wrapper that receives its messages.
struct GtkPlatformWebView::MessageHandler {
    // A bare pointer is enough because the owner holds this object in m_messageHandlers and
    // disconnects its signal before either goes away.
    GtkPlatformWebView* owner;
    std::string name;
    // Stays 0 until the signal is connected; the destructor needs the id to disconnect exactly
    // this handler.
    gulong signal = 0;
};

// The order matters: schemes first, then the content manager with its scripts and handlers, then
// the view built on both, and the content rules last, because their callback uses the manager and
// the view.
GtkPlatformWebView::GtkPlatformWebView(const PlatformWebViewConfiguration& configuration)
    : m_self(std::make_shared<GtkPlatformWebView*>(this))
{
    WebKitWebContext* context = GtkWebContext::shared();
    for (const auto& scheme : configuration.uriSchemes)
        GtkWebContext::ensureScheme(scheme);

    // The new manager comes with a reference that belongs to the caller, so it is adopted and no
    // further one is taken.
    m_contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& script : configuration.userScripts) {
        // The two null lists are the allowed and blocked URL patterns; without them the script
        // runs on pages of any URL.
        WebKitUserScript* userScript = webkit_user_script_new(script.source.c_str(),
            script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            script.atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            nullptr, nullptr);
        webkit_user_content_manager_add_script(m_contentManager.get(), userScript);
        // The manager holds a reference of its own after the script is added, so the one from
        // webkit_user_script_new is given up here.
        webkit_user_script_unref(userScript);
    }
    for (const auto& name : configuration.scriptMessageHandlers) {
        // Each handler is allocated separately because the signal keeps its address as user data.
        // Stored by value in the vector, it would move when the vector grows and leave the signal
        // with a dangling pointer.
        auto handler = std::make_unique<MessageHandler>(MessageHandler { this, name, 0 });
        const std::string signal = "script-message-received::" + name;
        // The signal's detail is the handler's name, so a handler called "log" listens to
        // "script-message-received::log" and hears no other name. It is connected before the name
        // is registered, so that no message can arrive with nobody listening.
        handler->signal
            = g_signal_connect(m_contentManager.get(), signal.c_str(), G_CALLBACK(onScriptMessage), handler.get());
        webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), name.c_str());
        m_messageHandlers.push_back(std::move(handler));
    }

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // Pages loaded from files may read other files (the data files beside the start page);
    // which ones the context's content rules decide: the bundle's and the application's own
    // folders, nothing else (see GtkWebContext).
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), TRUE);
    // Lets window.open work without a user gesture. Such a window reaches onCreate like any other,
    // but navigationAction leaves its mainDocumentURL empty.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_media_playback_allows_inline(settings.get(), configuration.allowsInlineMediaPlayback);
    webkit_settings_set_media_playback_requires_user_gesture(
        settings.get(), configuration.mediaPlaybackRequiresUserAction);
    if (configuration.applicationNameForUserAgent) {
        // The application's name is added after WebKit's default user agent with a space between,
        // so sites still find the browser tokens they look for.
        const std::string agent
            = std::string(webkit_settings_get_user_agent(settings.get())) + " " + *configuration.applicationNameForUserAgent;
        webkit_settings_set_user_agent(settings.get(), agent.c_str());
    }

    // The context and the content manager can be given only while the view is constructed, hence
    // g_object_new with properties. A new GTK widget starts with a floating reference, not an
    // owned one, which is why this uses retain where the manager above uses adopt.
    m_view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", m_contentManager.get(), "settings", settings.get(), nullptr)));
    attach();

    // The rules may arrive after this wrapper has been destroyed. The callback therefore captures
    // only a weak pointer, and locking it fails once the destructor has reset m_self.
    std::weak_ptr<GtkPlatformWebView*> weakSelf = m_self;
    GtkWebContext::withPageContentRules([weakSelf](WebKitUserContentFilter* rules) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        GtkPlatformWebView& view = **self;
        // There are three outcomes: rules are added as a filter; without rules but with file URLs
        // restricted, file access is switched off; with neither, the settings stay as they are.
        // Each of them goes on to release the waiting loads, so a failure to make the rules does
        // not hold pages back for good.
        if (rules) {
            webkit_user_content_manager_add_filter(view.m_contentManager.get(), rules);
        } else if (GtkWebContext::restrictsFileURLs()) {
            // The rules could not be made: file pages then read no other file at all.
            webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view.m_view.get()), FALSE);
        }
        // The flag is set and the queue moved out before any load runs. A load requested while
        // these run then starts at once and does not grow the vector being walked.
        view.m_rulesInPlace = true;
        auto waiting = std::move(view.m_waitingLoads);
        for (auto& load : waiting)
            load();
    });
}

// Used for windows opened from another view. m_contentManager and m_messageHandlers stay empty
// here, so the destructor's handler loop has nothing to undo; the signals on the view itself are
// still this wrapper's own.
GtkPlatformWebView::GtkPlatformWebView(WebKitWebView* related)
    : m_self(std::make_shared<GtkPlatformWebView*>(this))
{
    // A related view shares the content manager, and with it the rules, of the view that
    // opened it.
    m_view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related)));
    m_rulesInPlace = true;
    attach();
}

GtkPlatformWebView::~GtkPlatformWebView()
{
    // Goes first, so that evaluations, snapshots and the rules callback still under way find the
    // wrapper gone from this point on.
    m_self.reset();
    m_delegate = nullptr;
    // A view opened from this one shares the content manager and can keep it alive. Its signals
    // must let go of the MessageHandler objects, which are freed together with this wrapper.
    for (const auto& handler : m_messageHandlers) {
        g_signal_handler_disconnect(m_contentManager.get(), handler->signal);
        webkit_user_content_manager_unregister_script_message_handler(m_contentManager.get(), handler->name.c_str());
    }
    if (m_view) {
        // Removes each handler that was connected with this wrapper as its data, which covers
        // those from attach. The widget may outlive the wrapper if someone else holds a reference,
        // and would otherwise call into freed memory.
        g_signal_handlers_disconnect_by_data(m_view.get(), this);
        // From here fromWebView returns null for a view that outlives its wrapper.
        g_object_set_data(G_OBJECT(m_view.get()), kWrapperKey, nullptr);
        // The parent container holds a reference to the widget and would go on showing it, so the
        // view is taken out of it.
        if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_view.get())))
            gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_view.get()));
    }
}

// Needs m_view to be set. Each handler gets the wrapper as its user data and casts it back, so a
// signal added here must have a callback that expects a GtkPlatformWebView.
void GtkPlatformWebView::attach()
{
    g_object_set_data(G_OBJECT(m_view.get()), kWrapperKey, this);
    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(m_view.get(), "create", G_CALLBACK(onCreate), this);
    g_signal_connect(m_view.get(), "close", G_CALLBACK(onClose), this);
    g_signal_connect(m_view.get(), "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(m_view.get(), "user-message-received", G_CALLBACK(onUserMessage), this);
}

GtkPlatformWebView* GtkPlatformWebView::fromWebView(WebKitWebView* view)
{
    return view ? static_cast<GtkPlatformWebView*>(g_object_get_data(G_OBJECT(view), kWrapperKey)) : nullptr;
}

// The task is shared because the delegate may answer long after this returns. With no delegate
// nobody would ever answer, so the request is failed at once and the page does not wait for it.
void GtkPlatformWebView::handleSchemeRequest(WebKitURISchemeRequest* request)
{
    auto task = std::make_shared<GtkSchemeTask>(request);
    if (!m_delegate) {
        task->didFailWithError("the web view has no delegate");
        return;
    }
    m_delegate->startSchemeTask(*this, task);
}

// Queued loads run later in the order they were asked for. They capture a bare this, which works
// because the queue is a member of the wrapper and is dropped with it.
void GtkPlatformWebView::whenRulesInPlace(std::function<void()> load)
{
    // Set even when the load has to wait: onLoadFailed wants to know whether the delegate asked
    // for a load, not whether it has begun.
    m_expectingMainLoad = true;
    if (m_rulesInPlace)
        load();
    else
        m_waitingLoads.push_back(std::move(load));
}

void GtkPlatformWebView::loadRequest(const TSRURLRequest& request)
{
    const std::string uri = request.url.absoluteString();
    whenRulesInPlace([this, uri] {
        // Recorded inside the deferred step, right before WebKit is called. Set any earlier, it
        // could be cleared by another load starting, or match a navigation that is not this one.
        m_ownLoad = uri;
        webkit_web_view_load_uri(m_view.get(), uri.c_str());
    });
}

// Does the same as loadRequest but leaves m_ownLoad alone. The navigation is therefore not marked
// as the view's own, and where its frame stays unknown the policy handler asks the delegate's
// subframe policy about it.
void GtkPlatformWebView::loadRequestForPage(const TSRURLRequest& request)
{
    const std::string uri = request.url.absoluteString();
    whenRulesInPlace([this, uri] { webkit_web_view_load_uri(m_view.get(), uri.c_str()); });
}

void GtkPlatformWebView::loadFileURL(const Url& url, const Url& readAccessURL)
{
    // What file pages may read is the same for every page: the bundle's and the
    // application's folders (the context's content rules), which hold the folder asked for.
    (void)readAccessURL;
    loadRequest(TSRURLRequest::withURL(url));
}

void GtkPlatformWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    const std::optional<std::string> base = baseURL ? std::optional<std::string>(baseURL->absoluteString()) : std::nullopt;
    whenRulesInPlace([this, html, base] {
        // WebKit uses about:blank as the address of HTML loaded without a base URL, so that is the
        // address the policy handler will see for this load.
        m_ownLoad = base.value_or("about:blank");
        webkit_web_view_load_html(m_view.get(), html.c_str(), base ? base->c_str() : nullptr);
    });
}

// The script runs in the page's default world. The outcome holds either a value or an error text,
// and the completion is called later from the main loop, not from inside this call.
void GtkPlatformWebView::evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion)
{
    struct Pending {
        std::weak_ptr<GtkPlatformWebView*> owner;
        TSRJavaScriptCompletion completion;
    };
    // Ownership passes through WebKit as a plain pointer, and the callback puts it back into a
    // unique_ptr. It is freed there on every path, including the one where the completion is not
    // called.
    auto* pending = new Pending { m_self, std::move(completion) };
    webkit_web_view_evaluate_javascript(
        m_view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GErrorPtr error;
            auto value = GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, outParam(error)));
            TSRJavaScriptResult outcome;
            if (value)
                outcome.value = valueFromJavaScript(value.get());
            else
                outcome.error = error ? error->message : "evaluation failed";
            // The completion may refer to things that died with the wrapper, so the result is
            // dropped once the owner is gone. The caller then hears nothing at all, not even an
            // error.
            if (pending->completion && !pending->owner.expired())
                guarded("evaluateJavaScript completion", [&] { pending->completion(outcome); });
        },
        pending);
}

// Empty before the first load, when WebKit has no address yet, and also when the address does not
// parse.
std::optional<Url> GtkPlatformWebView::url() const
{
    const char* uri = webkit_web_view_get_uri(m_view.get());
    if (!uri)
        return std::nullopt;
    return Url::parse(uri);
}

std::optional<std::string> GtkPlatformWebView::title() const
{
    // A page without a title element has an empty title, as long as the web view has a page.
    if (const char* title = webkit_web_view_get_title(m_view.get()))
        return std::string(title);
    if (webkit_web_view_get_uri(m_view.get()))
        return std::string();
    return std::nullopt;
}

void GtkPlatformWebView::reload()
{
    whenRulesInPlace([this] {
        // A reload goes through decide-policy with the current address. Recording it lets
        // navigationAction recognise the reload as the top-level document's; with no address there
        // is nothing to match.
        if (const char* uri = webkit_web_view_get_uri(m_view.get()))
            m_ownLoad = uri;
        webkit_web_view_reload(m_view.get());
    });
}

// WebKit takes whole sizes, so fractions are cut off: 12.9 becomes 12 and 0.5 becomes 0. Zero and
// negative values both mean no minimum.
void GtkPlatformWebView::setMinimumFontSize(double points)
{
    webkit_settings_set_minimum_font_size(
        webkit_web_view_get_settings(m_view.get()), points > 0 ? static_cast<guint32>(points) : 0);
}

void GtkPlatformWebView::setAllowsBackForwardNavigationGestures(bool allow)
{
    webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(m_view.get()), allow);
}

// Replaces the whole string, including the application name the constructor may have added to it.
void GtkPlatformWebView::setCustomUserAgent(const std::string& userAgent)
{
    webkit_settings_set_user_agent(webkit_web_view_get_settings(m_view.get()), userAgent.c_str());
}

std::string GtkPlatformWebView::userAgent() const
{
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(m_view.get()));
    return agent ? agent : "";
}

void GtkPlatformWebView::setInspectable(bool inspectable)
{
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m_view.get()), inspectable);
}

void GtkPlatformWebView::setBackgroundColor(std::uint32_t rgba)
{
    const GdkRGBA color = rgbaFrom(rgba);
    webkit_web_view_set_background_color(m_view.get(), &color);
}

void GtkPlatformWebView::setHidden(bool hidden) { gtk_widget_set_visible(GTK_WIDGET(m_view.get()), !hidden); }

bool GtkPlatformWebView::isHidden() const { return !gtk_widget_get_visible(GTK_WIDGET(m_view.get())); }

void GtkPlatformWebView::focus() { gtk_widget_grab_focus(GTK_WIDGET(m_view.get())); }

// Puts a capture-phase gesture on the view that claims long presses before the page sees them. It
// always reports success, even when the requested duration had to be clamped.
bool GtkPlatformWebView::installLongPressSuppressor(std::chrono::milliseconds minimumDuration, double allowableMovement)
{
    // GTK's long press uses the desktop's drag threshold for movement; it cannot be set.
    (void)allowableMovement;
    // One gesture is enough. A second call changes nothing, so the duration given first stays in
    // force.
    if (m_longPress)
        return true;
    GtkWidget* widget = GTK_WIDGET(m_view.get());
    m_longPress = GObjectPtr<GtkGesture>::adopt(gtk_gesture_long_press_new(widget));
    int defaultTime = 500;
    g_object_get(gtk_widget_get_settings(widget), "gtk-long-press-time", &defaultTime, nullptr);
    // GTK expresses the delay as a multiple of the desktop's long-press time and accepts 0.5 to
    // 2.0. With a desktop time of 500 ms, 750 ms gives 1.5, while 100 ms gives 0.2 and is raised
    // to 0.5, so the press fires after 250 ms. A desktop time of zero or less would break the
    // division, so the factor is then 1.0.
    const double factor = defaultTime > 0 ? static_cast<double>(minimumDuration.count()) / defaultTime : 1.0;
    g_object_set(m_longPress.get(), "delay-factor", std::max(0.5, std::min(factor, 2.0)), nullptr);
    // In the capture phase the gesture sees the events before the web view's own handlers; in a
    // later phase the page could already have acted on the press.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_longPress.get()), GTK_PHASE_CAPTURE);
    // Claiming the press takes it away from the web view's own handling.
    g_signal_connect(m_longPress.get(), "pressed", G_CALLBACK(+[](GtkGesture* gesture, double, double, gpointer) {
        gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
    }),
        nullptr);
    return true;
}

std::unique_ptr<PlatformWebView> GtkPlatformWebView::createRelatedWebView()
{
    // The constructor for related views is private, which std::make_unique cannot reach, so the
    // object is created with new here.
    return std::unique_ptr<PlatformWebView>(new GtkPlatformWebView(m_view.get()));
}

// Captures only the visible part of the page. The PNG is written even if the wrapper has gone in
// the meantime; only the completion is skipped then.
void GtkPlatformWebView::snapshot(const std::filesystem::path& pngFile, std::function<void(bool ok)> completion)
{
    struct Pending {
        std::weak_ptr<GtkPlatformWebView*> owner;
        std::filesystem::path file;
        std::function<void(bool)> completion;
    };
    auto* pending = new Pending { m_self, pngFile, std::move(completion) };
    webkit_web_view_get_snapshot(m_view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GErrorPtr error;
            std::unique_ptr<cairo_surface_t, CFree<cairo_surface_destroy>> surface(
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, outParam(error)));
            // Becomes true only when WebKit delivered a surface and the file was written in full.
            // A missing surface is logged, while a failed write shows only in this result.
            bool ok = false;
            if (surface)
                ok = cairo_surface_write_to_png(surface.get(), pending->file.c_str()) == CAIRO_STATUS_SUCCESS;
            else
                logf("ERROR: snapshot failed: {}", error ? error->message : "unknown error");
            if (pending->completion && !pending->owner.expired())
                guarded("snapshot completion", [&] { pending->completion(ok); });
        },
        pending);
}

// Shared by onDecidePolicy and onCreate. mainDocumentURL tells the delegate whether the navigation
// counts as the page's own: equal to the request's URL if so, empty if not. An address that does
// not parse leaves the request as it was default-constructed.
PlatformNavigationAction GtkPlatformWebView::navigationAction(WebKitNavigationAction* action, WebKitPolicyDecisionType type)
{
    PlatformNavigationAction result;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (auto url = Url::parse(uri ? uri : ""))
        result.request = TSRURLRequest::withURL(*url);
    // Starts out empty, so that only the cases at the end of this method can mark the navigation
    // as top-level.
    result.request.mainDocumentURL.reset();
    result.navigationType = navigationTypeFrom(webkit_navigation_action_get_navigation_type(action));
    result.userGesture = webkit_navigation_action_is_user_gesture(action);
    // A link "clicked" by script alone (element.click() without the user) is the script's
    // own navigation: it must not pass for the user's tap, which hands intents out from any
    // frame.
    if (result.navigationType == TSRNavigationTypeLinkActivated && !result.userGesture)
        result.navigationType = TSRNavigationTypeOther;
    // WebKit says which frame a navigation is for in two cases only: a new window, and the
    // view's own load (the URL it was just asked to load). Everything else stays unknown.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        result.frame = NavigationFrame::NewWindow;
    } else if (uri && m_ownLoad && *m_ownLoad == uri) {
        // The match is used up at once. If a frame later goes to the same address, it finds
        // nothing recorded and stays Unknown.
        m_ownLoad.reset();
        result.frame = NavigationFrame::Main;
    }
    // A new window's document is a top-level one; but which frame opened it WebKit does not
    // say, so only a window the user asked for (a click, a key) counts as the page's own
    // top-level navigation. A window opened by script alone, from a frame perhaps, hands
    // nothing to the desktop.
    if (result.frame == NavigationFrame::Main || (result.frame == NavigationFrame::NewWindow && result.userGesture))
        result.request.mainDocumentURL = result.request.url;
    return result;
}

// Returning TRUE tells WebKit that the decision has been made here, so each such path first calls
// use or ignore. Responses are left to WebKit's default; their decision object is also of another
// type, and the cast below would not hold for it.
gboolean GtkPlatformWebView::onDecidePolicy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    return guarded("decide-policy", FALSE, [&]() -> gboolean {
        WebKitNavigationAction* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        PlatformNavigationAction navigation = self->navigationAction(action, type);
        if (navigation.frame == NavigationFrame::Unknown && self->m_delegate) {
            // The answer has three states. Empty means the frame makes no difference, and the
            // normal decision below applies; true or false is what a frame would be given. For
            // example, false without a user gesture blocks the navigation here without asking
            // decidePolicyForNavigationAction.
            if (auto inFrame = self->m_delegate->subframePolicyForNavigationAction(*self, navigation)) {
                if (!navigation.userGesture) {
                    // The decision depends on the frame and WebKit does not say which one
                    // navigates: the page's script alone gets what a frame inside it would,
                    // which hands nothing to the desktop.
                    if (*inFrame)
                        webkit_policy_decision_use(decision);
                    else
                        webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                // The user's own action (a click, a key) started it: decided as the page's
                // own navigation, as a tapped link is in any frame.
                navigation.request.mainDocumentURL = navigation.request.url;
            }
        }
        // Without a delegate everything is allowed, so a bare view still browses.
        const bool allow = !self->m_delegate || self->m_delegate->decidePolicyForNavigationAction(*self, navigation);
        if (allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    });
}

void GtkPlatformWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    guarded("load-changed", [&] {
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            // The policy decision comes before the load starts, so an address still recorded here
            // went unmatched. Left in place, it could make a later frame navigation pass for the
            // top-level one.
            self->m_ownLoad.reset();
            self->m_loadFailed = false;
            if (self->m_delegate)
                self->m_delegate->didStartProvisionalNavigation(*self);
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (self->m_delegate)
                self->m_delegate->didCommitNavigation(*self);
            break;
        case WEBKIT_LOAD_FINISHED:
            // A failed load also ends with "finished"; it was reported as a failure.
            if (!self->m_loadFailed && self->m_delegate)
                self->m_delegate->didFinishNavigation(*self);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
        }
    });
}

gboolean GtkPlatformWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    // Set before the cancellation check below, so that the "finished" which follows a cancelled
    // load is not reported as success. The delegate hears neither a failure nor a finish for such
    // a load.
    self->m_loadFailed = true;
    // A load replaced by another one, or stopped by the navigation policy, did not fail.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    return guarded("load-failed", FALSE, [&]() -> gboolean {
        // Cleared just before the delegate is called, so if it is true afterwards, the delegate
        // asked for a load during the call. TRUE is then returned and WebKit's own error page
        // stays away; otherwise FALSE lets WebKit show it.
        self->m_expectingMainLoad = false;
        if (self->m_delegate) {
            // The last argument says whether the load failed before its content was committed,
            // that is, while the previous page was still in place.
            self->m_delegate->didFailNavigation(
                *self, error ? error->message : "unknown error", event != WEBKIT_LOAD_COMMITTED);
        }
        // When the delegate loaded a page of its own (an error page), WebKit's must not
        // replace it.
        return self->m_expectingMainLoad ? TRUE : FALSE;
    });
}

void GtkPlatformWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    guarded("web-process-terminated", [&] {
        // The application ended the process itself in this case, so it is not reported to the
        // delegate as a crash.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
            return;
        if (self->m_delegate)
            self->m_delegate->webContentProcessDidTerminate(*self);
    });
}

// WebKit requires the returned view to be related to the one that asked, which is what
// createRelatedWebView produces. Returning null means that no window opens.
GtkWidget* GtkPlatformWebView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    return guarded("create", static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
        if (!self->m_delegate)
            return nullptr;
        PlatformWebView* created = self->m_delegate->createWebView(*self, self->navigationAction(action, WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION));
        // The wrapper keeps its own reference; WebKit only uses the view.
        return created ? static_cast<GtkWidget*>(created->nativeHandle()) : nullptr;
    });
}

// Only passes on the page's request to close. Taking down the view is up to the delegate.
void GtkPlatformWebView::onClose(WebKitWebView*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    guarded("close", [&] {
        if (self->m_delegate)
            self->m_delegate->webViewDidClose(*self);
    });
}

gboolean GtkPlatformWebView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the dialog to WebKit's built-in one, so "leave this page?" questions, and all
    // dialogs of a view without a delegate, still get an answer.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM || !self->m_delegate)
        return FALSE;
    return guarded("script-dialog", FALSE, [&]() -> gboolean {
        ScriptDialogRequest request;
        request.kind = type == WEBKIT_SCRIPT_DIALOG_ALERT ? ScriptDialogKind::Alert
            : type == WEBKIT_SCRIPT_DIALOG_CONFIRM        ? ScriptDialogKind::Confirm
                                                          : ScriptDialogKind::Prompt;
        const char* message = webkit_script_dialog_get_message(dialog);
        request.message = message ? message : "";
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
            const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
            request.defaultText = text ? text : "";
        }
        // The page waits until the dialog is closed, which may be long after this returns.
        webkit_script_dialog_ref(dialog);
        // The delegate must call this exactly once. Without a call the page stays blocked and the
        // reference is never given back; a second call would release it twice. It captures the
        // dialog but not the wrapper, so it can still run after the wrapper is gone.
        self->m_delegate->runScriptDialog(*self, request, [dialog, type](const ScriptDialogResponse& response) {
            // The answer has to be stored before the dialog is closed, because closing lets the
            // page's script continue with whatever is set by then.
            if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                webkit_script_dialog_confirm_set_confirmed(dialog, response.confirmed);
            if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && response.text)
                webkit_script_dialog_prompt_set_text(dialog, response.text->c_str());
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
        });
        return TRUE;
    });
}

// The user data is the MessageHandler and not the wrapper as in the other callbacks, because
// WebKit does not pass the name the message was sent to.
void GtkPlatformWebView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* handler = static_cast<MessageHandler*>(data);
    guarded("script-message-received", [&] {
        GtkPlatformWebView* self = handler->owner;
        if (!self->m_delegate)
            return;
        self->m_delegate->didReceiveScriptMessage(
            *self, handler->name, messageFromJavaScript(webkit_javascript_result_get_js_value(result)));
    });
}

// Carries the token for one document, named first so that the receiver can tell whom it is for. No
// callback is given, so a message that cannot be delivered goes unnoticed here.
void GtkPlatformWebView::sendByteChannelToken(const std::string& documentId, const std::string& token)
{
    webkit_web_view_send_message_to_page(m_view.get(),
        webkit_user_message_new(bytechannel::kTokenMessage, g_variant_new("(ss)", documentId.c_str(), token.c_str())),
        nullptr, nullptr, nullptr);
}

void GtkPlatformWebView::sendBytesToPage(const std::string& token, const std::string& id, MemoryFile file)
{
    // Read before the descriptor is released, since the file no longer owns its contents
    // afterwards.
    const std::uint64_t size = file.size();
    // A negative descriptor means there is nothing to send, and the page then gets no message for
    // this id.
    int fd = file.releaseFd();
    if (fd < 0)
        return;
    // The list takes the descriptor over and the message the list.
    auto descriptors = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
    webkit_web_view_send_message_to_page(m_view.get(),
        webkit_user_message_new_with_fd_list(bytechannel::kResultMessage,
            g_variant_new("(sst)", token.c_str(), id.c_str(), static_cast<guint64>(size)), descriptors.get()),
        nullptr, nullptr, nullptr);
}

// Handles two messages from the page's side: a request to open a byte channel, and bytes being
// uploaded. Other names return FALSE and are left to WebKit; these two return TRUE even when they
// are refused, because nobody else should handle them.
gboolean GtkPlatformWebView::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    auto* self = static_cast<GtkPlatformWebView*>(data);
    const char* name = webkit_user_message_get_name(message);
    const std::string_view kind = name ? name : "";
    if (kind != bytechannel::kOpenMessage && kind != bytechannel::kUploadMessage)
        return FALSE;
    guarded("user-message-received", [&] {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (kind == bytechannel::kOpenMessage) {
            // g_variant_get expects the format to fit the value exactly, so the shape is checked
            // before anything is unpacked.
            if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
                logLine("ERROR: Ignoring a byte path request of the wrong shape");
                return;
            }
            const char* document = nullptr;
            const char* origin = nullptr;
            // The "&s" form borrows the strings from the parameters without copying them, so they
            // must not be freed and are valid only as long as the message is.
            g_variant_get(parameters, "(&s&s)", &document, &origin);
            if (self->m_delegate)
                self->m_delegate->didRequestByteChannel(*self, document, origin);
            return;
        }
        GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
        // Exactly one descriptor has to come with the strings and the size; none or several is
        // refused before anything is read from the list.
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sst)")) || !descriptors
            || g_unix_fd_list_get_length(descriptors) != 1) {
            logLine("ERROR: Refusing bytes from the page: the message has the wrong shape");
            return;
        }
        const char* token = nullptr;
        const char* id = nullptr;
        guint64 size = 0;
        g_variant_get(parameters, "(&s&st)", &token, &id, &size);
        // The list keeps its own descriptor; this is a duplicate for the file to own.
        auto file = MemoryFile::adopt(g_unix_fd_list_get(descriptors, 0, nullptr), size);
        // The size is only what the sender stated. The file is accepted when it really is a memory
        // file of that size, so a message that states 4096 bytes but carries a file of another
        // size ends here.
        if (!file) {
            logf("ERROR: Refusing {} bytes from the page: they are not in a memory file of that size", size);
            return;
        }
        if (self->m_delegate)
            self->m_delegate->didReceivePageBytes(*self, token, id, std::move(*file));
    });
    return TRUE;
}

} // namespace tsr::gtk
