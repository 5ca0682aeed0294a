/*
 * Builds and runs one browser screen: a WebKit view, a toolbar, an address label and a spinner
 * stacked in an overlay, inside a revealer that animates them within a window of their own. create
 * builds the widgets, present makes the window on first use and reveals the content, and dismiss
 * conceals and hides it, so one screen can be shown and hidden repeatedly until tearDown. WebKit's
 * signals arrive in static handlers that get the object as user data, update the load flags,
 * label, buttons and spinner, and pass the event on to a weakly held navigation delegate.
 */
#include "plugins/inappbrowser/gtk/TSRWKInAppBrowserViewController.h"

#include "base/Bundle.h"
#include "base/CallbackGuard.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "platform/gtk/GtkWebContext.h"
#include "platform/gtk/JavaScriptValue.h"
#include "base/Color.h"
#include "plugins/inappbrowser/InAppBrowserNavigationDelegate.h"
#include "plugins/inappbrowser/InjectionScripts.h"
#include "plugins/inappbrowser/gtk/TSRWKInAppBrowserUIDelegate.h"

#include <cmath>
#include <fmt/format.h>

namespace tsr::gtk {

namespace {


// Used for revealing and for concealing; dismiss also derives its fallback delay from it.
constexpr guint kTransitionMilliseconds = 300;
// The system tint of bar buttons, and the tint of a replaced close button without a colour.
constexpr RgbColor kSystemTint { 10 / 255.0, 132 / 255.0, 255 / 255.0, 1 };
constexpr RgbColor kCloseButtonTint { 60 / 255.0, 136 / 255.0, 230 / 255.0, 1 };
// The black bar style; a translucent bar lets a little of what is behind it through.
constexpr RgbColor kBlackBar { 20 / 255.0, 20 / 255.0, 20 / 255.0, 1 };
constexpr double kTranslucentAlpha = 0.92;
// A form sheet's size where the window has room for it.
constexpr int kFormSheetWidth = 540;
constexpr int kFormSheetHeight = 620;

// Channels from 0 to 1 are scaled to 0 to 255 and rounded. The opacity comes from the parameter
// and the colour's own alpha is ignored, so the system tint at 0.35 becomes
// rgba(10,132,255,0.350).
std::string cssColor(const RgbColor& color, double alpha)
{
    // fmt writes numbers the same in every locale, as CSS needs.
    return fmt::format("rgba({},{},{},{:.3f})", std::lround(color.red * 255), std::lround(color.green * 255),
        std::lround(color.blue * 255), alpha);
}

// The provider is added to this widget's own style context, so it does not reach the children;
// that is why makeToolbarButton styles a button and its label separately. The context keeps its
// own reference, which lets the local one go at the end. CSS that does not parse is ignored
// without a message.
void applyCss(GtkWidget* widget, const std::string& css)
{
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Paints a widget's whole area in its colour before its children draw.
void paintBackground(GtkWidget* widget, const RgbColor& color, double alpha)
{
    auto* stored = new RgbColor { color.red, color.green, color.blue, alpha };
    // The widget owns the stored colour: it is deleted when the widget is finalized or when
    // another colour is set under the same key.
    g_object_set_data_full(G_OBJECT(widget), "tsr-background", stored, [](gpointer data) { delete static_cast<RgbColor*>(data); });
    g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer) -> gboolean {
        const auto* color = static_cast<RgbColor*>(g_object_get_data(G_OBJECT(widget), "tsr-background"));
        cairo_set_source_rgba(cr, color->red, color->green, color->blue, color->alpha);
        cairo_paint(cr);
        // FALSE lets the drawing go on, so the children appear on top of the colour.
        return FALSE;
    }),
        nullptr);
}

// GTK allocates whole pixels. Position and size are each rounded to the nearest integer, halves
// away from zero, so 43.5 becomes 44.
GdkRectangle toRectangle(const inappbrowser::Rect& rect)
{
    return GdkRectangle { static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
        static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)) };
}

// The switch has no default label, so a compiler can warn when a style is added without a case.
// Cover-vertical, and any value outside the enumeration, ends in the slide up.
GtkRevealerTransitionType transitionFor(BrowserTransitionStyle style)
{
    switch (style) {
    case BrowserTransitionStyle::CrossDissolve:
        return GTK_REVEALER_TRANSITION_TYPE_CROSSFADE;
    case BrowserTransitionStyle::FlipHorizontal:
        return GTK_REVEALER_TRANSITION_TYPE_SLIDE_LEFT;
    case BrowserTransitionStyle::CoverVertical:
        break;
    }
    return GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP;
}

} // namespace

// The object has to be owned by a shared_ptr: close, dismiss and evaluateJavaScript take
// weak_from_this, and with an empty weak reference their deferred callbacks would do nothing. The
// widgets are built in a second step, once that ownership is in place.
std::shared_ptr<TSRWKInAppBrowserViewController> TSRWKInAppBrowserViewController::create(
    const TSRInAppBrowserOptions& options, const TSRPreferences& settings, ParentWindowProvider parent)
{
    std::shared_ptr<TSRWKInAppBrowserViewController> controller(
        new TSRWKInAppBrowserViewController(options, settings, std::move(parent)));
    controller->createViews();
    return controller;
}

TSRWKInAppBrowserViewController::TSRWKInAppBrowserViewController(
    const TSRInAppBrowserOptions& options, const TSRPreferences& settings, ParentWindowProvider parent)
    : m_browserOptions(options)
    , m_settings(settings)
    , m_parentWindow(std::move(parent))
    , m_webViewUIDelegate(std::make_unique<TSRWKInAppBrowserUIDelegate>(Bundle::main().displayName()))
{
    // Capturing the raw pointer works because this object owns the delegate. Before the first
    // present and after tearDown there is no window, and a panel then opens without a parent.
    m_webViewUIDelegate->setViewController([this]() -> GtkWindow* { return m_window ? GTK_WINDOW(m_window.get()) : nullptr; });
}

// Handlers hold a raw pointer to this object, so they have to be disconnected before it goes. If
// tearDown was called earlier, this second call returns at once.
TSRWKInAppBrowserViewController::~TSRWKInAppBrowserViewController() { tearDown(); }

// ---- building ----

void TSRWKInAppBrowserViewController::createWebView()
{
    m_contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The detail after the two colons limits the handler to messages posted under this one name.
    // It is connected before the name is registered, so no message can arrive without a listener.
    const std::string signal = std::string("script-message-received::") + inappbrowser::kMessageHandlerName;
    g_signal_connect(m_contentManager.get(), signal.c_str(), G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), inappbrowser::kMessageHandlerName);

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_media_playback_allows_inline(settings.get(), m_browserOptions.allowinlinemediaplayback);
    webkit_settings_set_media_playback_requires_user_gesture(
        settings.get(), m_browserOptions.mediaplaybackrequiresuseraction);
    webkit_settings_set_enable_developer_extras(
        settings.get(), m_settings.tessaraBoolSettingForKey("InspectableWebview", true));
    // An override replaces the whole user agent and makes the appended text irrelevant. Without
    // one, the text is added after a space to WebKit's own agent, so "A" and "B" give "A B".
    if (auto agent = m_settings.stringForKey("OverrideUserAgent")) {
        webkit_settings_set_user_agent(settings.get(), agent->c_str());
    } else if (auto append = m_settings.stringForKey("AppendUserAgent")) {
        const std::string agent = std::string(webkit_settings_get_user_agent(settings.get())) + " " + *append;
        webkit_settings_set_user_agent(settings.get(), agent.c_str());
    }

    // The application's web context: the browser shares the application's cookies and
    // website data, as the clean-up options expect.
    m_webView = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        GtkWebContext::shared(), "user-content-manager", m_contentManager.get(), "settings", settings.get(), nullptr)));
    GtkWidget* view = GTK_WIDGET(m_webView.get());
    gtk_widget_set_name(view, "tsr-inappbrowser-webview");
    const GdkRGBA white { 1, 1, 1, 1 };
    webkit_web_view_set_background_color(m_webView.get(), &white);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view, "notify::title", G_CALLBACK(onTitleChanged), this);
}

// Makes a flat text button whose click handler gets this object as user data. The handler is a
// plain function pointer, so only lambdas without captures can be passed. Without a tint the
// system tint is used. The caller has to place the button in a container, which then owns it.
GtkWidget* TSRWKInAppBrowserViewController::makeToolbarButton(
    const char* label, const char* name, const std::optional<std::string>& tint, void (*clicked)(GtkButton*, gpointer))
{
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_name(button, name);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_can_focus(button, FALSE);
    const RgbColor color = tint ? colorFromHexString(*tint) : kSystemTint;
    applyCss(button, "button { background: none; border: none; box-shadow: none; padding: 4px 10px; }");
    if (GtkWidget* text = gtk_bin_get_child(GTK_BIN(button))) {
        // The arrows are small glyphs; they get a larger size than the words.
        const bool arrow = std::string_view(label) == "◄" || std::string_view(label) == "►";
        // The disabled rule draws the same colour at 35 percent opacity; it takes effect when
        // updateButtons makes a navigation button insensitive.
        applyCss(text, fmt::format("label {{ color: {}; font-size: {}px; }} label:disabled {{ color: {}; }}",
                           cssColor(color, 1), arrow ? 22 : 15, cssColor(color, 0.35)));
    }
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), this);
    gtk_widget_show(button);
    return button;
}

// Builds the widget tree once, from the inside out. Overlay children are stacked in the order they
// are added, so the toolbar, label and spinner lie above the page. Only the web view, its content
// manager and the revealer are held by reference; the other members are raw pointers to widgets
// owned by their containers.
void TSRWKInAppBrowserViewController::createViews()
{
    createWebView();

    m_view = gtk_overlay_new();
    gtk_widget_set_name(m_view, "tsr-inappbrowser-view");
    // The screen's own view is clear; what shows through is the dark of the window.
    GtkWidget* background = gtk_drawing_area_new();
    paintBackground(background, RgbColor { 0, 0, 0, 1 }, 1);
    gtk_container_add(GTK_CONTAINER(m_view), background);
    // GtkOverlay asks this handler where to put each child added as an overlay. The background is
    // the main child and fills the whole area without being asked about.
    g_signal_connect(m_view, "get-child-position", G_CALLBACK(onChildPosition), this);

    gtk_overlay_add_overlay(GTK_OVERLAY(m_view), GTK_WIDGET(m_webView.get()));

    m_toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(m_toolbar, "tsr-inappbrowser-toolbar");
    const RgbColor barTint = m_browserOptions.toolbarcolor ? colorFromHexString(*m_browserOptions.toolbarcolor)
                                                           : kBlackBar;
    paintBackground(m_toolbar, barTint, m_browserOptions.toolbartranslucent ? kTranslucentAlpha : 1);
    auto onClose = +[](GtkButton*, gpointer data) {
        guarded("close button", [&] { static_cast<TSRWKInAppBrowserViewController*>(data)->close(); });
    };
    // The list decides both which items exist and their order from left to right. It may leave
    // buttons out, which is why updateButtons and setCloseButtonTitle test the pointers first.
    for (const auto item :
        inappbrowser::toolbarItems(m_browserOptions.hidenavigationbuttons, m_browserOptions.lefttoright)) {
        GtkWidget* widget = nullptr;
        switch (item) {
        case inappbrowser::ToolbarItem::Close:
            widget = m_closeButton = makeToolbarButton("Done", "tsr-inappbrowser-close", std::nullopt, onClose);
            break;
        case inappbrowser::ToolbarItem::Back:
            widget = m_backButton = makeToolbarButton("◄", "tsr-inappbrowser-back", m_browserOptions.navigationbuttoncolor,
                +[](GtkButton*, gpointer data) {
                    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
                    if (self->m_webView)
                        webkit_web_view_go_back(self->m_webView.get());
                });
            break;
        case inappbrowser::ToolbarItem::Forward:
            widget = m_forwardButton = makeToolbarButton("►", "tsr-inappbrowser-forward",
                m_browserOptions.navigationbuttoncolor, +[](GtkButton*, gpointer data) {
                    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
                    if (self->m_webView)
                        webkit_web_view_go_forward(self->m_webView.get());
                });
            break;
        case inappbrowser::ToolbarItem::FlexibleSpace:
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            // GtkBox honours a child's own expand flag even though the child is packed without
            // expansion. This empty box therefore takes the spare width and pushes the items after
            // it to the far edge.
            gtk_widget_set_hexpand(widget, TRUE);
            break;
        case inappbrowser::ToolbarItem::FixedSpace:
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_widget_set_size_request(widget, static_cast<int>(inappbrowser::kNavigationButtonSpace), -1);
            break;
        }
        gtk_box_pack_start(GTK_BOX(m_toolbar), widget, FALSE, FALSE, 0);
        gtk_widget_show(widget);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(m_view), m_toolbar);

    m_addressLabel = gtk_label_new("Loading...");
    gtk_widget_set_name(m_addressLabel, "tsr-inappbrowser-location");
    gtk_label_set_xalign(GTK_LABEL(m_addressLabel), 0);
    gtk_label_set_single_line_mode(GTK_LABEL(m_addressLabel), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(m_addressLabel), PANGO_ELLIPSIZE_END);
    applyCss(m_addressLabel, "label { color: #ffffff; font-size: 13px; }");
    gtk_overlay_add_overlay(GTK_OVERLAY(m_view), m_addressLabel);

    m_spinner = gtk_spinner_new();
    gtk_widget_set_name(m_spinner, "tsr-inappbrowser-spinner");
    // Keeps a show-all on an ancestor from revealing the spinner. It stays hidden until
    // startSpinner shows it.
    gtk_widget_set_no_show_all(m_spinner, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_view), m_spinner);
    // Only the page and the toolbar take the pointer; the label and the spinner let it through.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(m_view), m_addressLabel, TRUE);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(m_view), m_spinner, TRUE);

    gtk_widget_show(background);
    gtk_widget_show(GTK_WIDGET(m_webView.get()));
    gtk_widget_show(m_toolbar);
    gtk_widget_show(m_addressLabel);
    gtk_widget_show(m_view);

    // The screen holds its own reference because the revealer has no parent until the first
    // present, and a screen opened hidden may load pages long before that. A new revealer conceals
    // its child, so the first present has something to animate.
    m_revealer = GObjectPtr<GtkWidget>::retain(gtk_revealer_new());
    gtk_container_add(GTK_CONTAINER(m_revealer.get()), m_view);
    g_signal_connect(m_revealer.get(), "notify::child-revealed", G_CALLBACK(onChildRevealed), this);
    gtk_widget_show(m_revealer.get());
}

// ---- layout ----

inappbrowser::BrowserFrames TSRWKInAppBrowserViewController::frames() const
{
    // Gathers the overlay's last allocated size and the current bar flags into one input, and
    // leaves the arithmetic to layoutBrowser. The overlay must still exist, which rePositionViews
    // checks before calling.
    inappbrowser::BrowserLayoutInput input;
    input.width = gtk_widget_get_allocated_width(m_view);
    input.height = gtk_widget_get_allocated_height(m_view);
    input.statusBarHeight = getStatusBarOffset();
    input.toolbarVisible = m_toolbarVisible;
    // The toolbar stays where it was built, as the bars' colours and buttons do.
    input.toolbarAtTop = m_browserOptions.toolbarAtTop();
    input.locationBarVisible = m_locationBarVisible;
    return inappbrowser::layoutBrowser(input);
}

// Returning TRUE makes GTK use the rectangle filled in here; FALSE leaves an unknown child to the
// overlay's default placement. The frames are computed anew for each child, but from the same size
// and flags, so the pieces fit together within one layout pass.
gboolean TSRWKInAppBrowserViewController::onChildPosition(
    GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    return guarded("browser layout", FALSE, [&]() -> gboolean {
        const auto frames = self->frames();
        if (self->m_webView && child == GTK_WIDGET(self->m_webView.get()))
            *allocation = toRectangle(frames.webView);
        else if (child == self->m_toolbar)
            *allocation = toRectangle(frames.toolbar);
        else if (child == self->m_addressLabel)
            *allocation = toRectangle(frames.locationBar);
        else if (child == self->m_spinner)
            *allocation = toRectangle(frames.spinner);
        else
            return FALSE;
        return TRUE;
    });
}

void TSRWKInAppBrowserViewController::rePositionViews()
{
    if (!m_view)
        return;
    const auto webView = frames().webView;
    // Doubled braces are literal in a format string, so this prints {{x, y}, {width, height}}. The
    // values come from the last allocation; the children move only when the queued resize makes
    // GTK call onChildPosition.
    logf("Setting the WebView's frame to {{{{{}, {}}}, {{{}, {}}}}}", webView.x, webView.y, webView.width, webView.height);
    gtk_widget_queue_resize(m_view);
}

void TSRWKInAppBrowserViewController::showLocationBar(bool show)
{
    // Nothing happens when the state is unchanged or the label is gone. Otherwise the flag has to
    // change along with the visibility, because frames reads the flag and not the widget.
    if (m_locationBarVisible == show || !m_addressLabel)
        return;
    m_locationBarVisible = show;
    gtk_widget_set_visible(m_addressLabel, show);
    gtk_widget_queue_resize(m_view);
}

// The second argument is ignored: frames takes the toolbar's position from the options the screen
// was created with.
void TSRWKInAppBrowserViewController::showToolBar(bool show, const std::string&)
{
    if (m_toolbarVisible == show || !m_toolbar)
        return;
    m_toolbarVisible = show;
    gtk_widget_set_visible(m_toolbar, show);
    gtk_widget_queue_resize(m_view);
}

void TSRWKInAppBrowserViewController::setCloseButtonTitle(
    const std::optional<std::string>& caption, const std::optional<std::string>& color, int index)
{
    if (!m_toolbar || !m_closeButton)
        return;
    // The index names where the close button stands in the toolbar's layout; the button is
    // replaced where it really is, so a layout built from other options keeps one close
    // button and all its other items.
    (void)index;
    // The position has to be read before the removal, since it is a property of the button as a
    // child of the toolbar. Removing the button drops the toolbar's reference, so the old pointer
    // must not be used afterwards.
    int position = 0;
    gtk_container_child_get(GTK_CONTAINER(m_toolbar), m_closeButton, "position", &position, nullptr);
    gtk_container_remove(GTK_CONTAINER(m_toolbar), m_closeButton);
    // The default is written out as a string, #3c88e6 for 60, 136 and 230, because passing no tint
    // to makeToolbarButton would give the system tint instead.
    const std::string tint = color ? *color
                                   : fmt::format("#{:02x}{:02x}{:02x}", std::lround(kCloseButtonTint.red * 255),
                                         std::lround(kCloseButtonTint.green * 255), std::lround(kCloseButtonTint.blue * 255));
    m_closeButton = makeToolbarButton(caption ? caption->c_str() : "Done", "tsr-inappbrowser-close", tint,
        +[](GtkButton*, gpointer data) {
            guarded("close button", [&] { static_cast<TSRWKInAppBrowserViewController*>(data)->close(); });
        });
    gtk_box_pack_start(GTK_BOX(m_toolbar), m_closeButton, FALSE, FALSE, 0);
    // pack_start appends, so the new button has to be moved back. With five items and the button
    // first, it is packed at position 4 and returned to position 0.
    gtk_box_reorder_child(GTK_BOX(m_toolbar), m_closeButton, position);
}

// ---- loading ----

void TSRWKInAppBrowserViewController::navigateTo(const Url& url)
{
    if (!m_webView)
        return;
    // A file URL loads with read access to itself only: the browser's settings do not let
    // file pages read other files.
    m_expectingMainLoad = true;
    // The flag is set before the load starts because onDecidePolicy reads it: without it, a
    // navigation begun while the previous page is still loading could be taken for one of that
    // page's subframes.
    webkit_web_view_load_uri(m_webView.get(), url.absoluteString().c_str());
}

void TSRWKInAppBrowserViewController::stopLoading()
{
    if (m_webView)
        webkit_web_view_stop_loading(m_webView.get());
}

void TSRWKInAppBrowserViewController::evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion)
{
    // On a closed screen the completion runs at once, before this method returns, whereas a real
    // evaluation answers later from the main loop.
    if (!m_webView) {
        if (completion)
            completion({ Value(), std::string("the browser is closed") });
        return;
    }
    struct Pending {
        std::weak_ptr<TSRWKInAppBrowserViewController> owner;
        TSRJavaScriptCompletion completion;
    };
    // Ownership of the completion passes to the callback, which WebKit calls once on success or
    // failure. The weak owner lets the callback notice that the screen has gone.
    auto* pending = new Pending { weak_from_this(), std::move(completion) };
    webkit_web_view_evaluate_javascript(m_webView.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GErrorPtr error;
            auto value = GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, outParam(error)));
            // When the screen no longer exists the result is dropped and the completion does not
            // run, so a caller must not depend on it for its own clean-up.
            if (!pending->completion || pending->owner.expired())
                return;
            // A null value means that the evaluation failed, for instance because the script
            // threw; exactly one of value and error is filled in here.
            TSRJavaScriptResult outcome;
            if (value)
                outcome.value = valueFromJavaScript(value.get());
            else
                outcome.error = error ? error->message : "evaluation failed";
            guarded("browser script completion", [&] { pending->completion(outcome); });
        },
        pending);
}

// Gives no URL when the view is gone, when nothing has been loaded yet, or when WebKit's address
// does not parse.
std::optional<Url> TSRWKInAppBrowserViewController::webViewURL() const
{
    const char* uri = m_webView ? webkit_web_view_get_uri(m_webView.get()) : nullptr;
    return uri ? Url::parse(uri) : std::nullopt;
}

// Reads the history from WebKit rather than tracking it, so it has to be called whenever a load
// starts, finishes or fails.
void TSRWKInAppBrowserViewController::updateButtons()
{
    if (!m_webView)
        return;
    if (m_backButton)
        gtk_widget_set_sensitive(m_backButton, webkit_web_view_can_go_back(m_webView.get()));
    if (m_forwardButton)
        gtk_widget_set_sensitive(m_forwardButton, webkit_web_view_can_go_forward(m_webView.get()));
}

void TSRWKInAppBrowserViewController::setLabelText(const std::string& text)
{
    if (m_addressLabel)
        gtk_label_set_text(GTK_LABEL(m_addressLabel), text.c_str());
}

void TSRWKInAppBrowserViewController::startSpinner()
{
    if (!m_spinner)
        return;
    gtk_widget_show(m_spinner);
    gtk_spinner_start(GTK_SPINNER(m_spinner));
}

void TSRWKInAppBrowserViewController::stopSpinner()
{
    if (!m_spinner)
        return;
    gtk_spinner_stop(GTK_SPINNER(m_spinner));
    gtk_widget_hide(m_spinner);
}

// Turns WebKit's question into a navigation action for the delegate. FALSE hands the decision back
// to WebKit's default handling; TRUE says that it is answered here, now or later.
gboolean TSRWKInAppBrowserViewController::onDecidePolicy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    // A response decision is a different class from the navigation decision cast to below, so it
    // has to leave before that cast. Navigations and new-window requests share the navigation
    // class.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    return guarded("browser decide-policy", FALSE, [&]() -> gboolean {
        WebKitNavigationAction* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        auto url = Url::parse(uri ? uri : "");
        if (!url)
            return FALSE;
        // A request for a new window has no target frame yet. It is not judged as a subframe and
        // leaves m_expectingMainLoad alone, so a load asked for by navigateTo is still recognised.
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        BrowserNavigationAction navigation;
        navigation.request = TSRURLRequest::withURL(*url);
        const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
        navigation.httpMethod = method ? method : "GET";
        navigation.hasTargetFrame = !newWindow;
        // WebKitGTK does not say which frame a navigation is for. As for the application's
        // own web view: a navigation nobody clicked and no script asked for with a gesture,
        // arriving while the main document is committed but still loading, is a subframe
        // being filled in; everything else is taken to be the main frame's.
        const bool subframe = !newWindow && !self->m_expectingMainLoad && self->m_mainCommitted && !self->m_mainFinished
            && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER
            && !webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
        if (subframe) {
            navigation.request.mainDocumentURL = self->webViewURL();
        } else if (!newWindow) {
            // The expected load has arrived. Clearing the flag now lets the frames that the new
            // page fills in later be recognised as subframes.
            self->m_expectingMainLoad = false;
        }
        // Remembered for the location bar, which shows it when the load finishes. It is stored
        // before the delegate has answered.
        if (navigation.isTopLevel())
            self->m_currentURL = *url;

        auto delegate = self->m_navigationDelegate.lock();
        if (!delegate)
            return FALSE;
        // The plugin may answer later; the decision waits with a reference of its own.
        g_object_ref(decision);
        // The answer has to be given exactly once, because it also gives back the reference taken
        // above; until then the navigation stays suspended. The callback captures only the
        // decision, so it can still be called after the screen has gone.
        delegate->decidePolicyForNavigationAction(navigation, [decision](bool allow) {
            if (allow)
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
        });
        return TRUE;
    });
}

// A successful load passes through started, possibly redirected, committed and finished. The two
// main-document flags set along the way mark the stretch between committed and finished, the only
// time when onDecidePolicy may judge a navigation to be a subframe's.
void TSRWKInAppBrowserViewController::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    guarded("browser load-changed", [&] {
        switch (event) {
        case WEBKIT_LOAD_STARTED: {
            // All three flags are reset before anything else, so that a failure or a commit left
            // over from the previous page does not colour this load.
            self->m_loadFailed = false;
            self->m_mainCommitted = false;
            self->m_mainFinished = false;
            self->setLabelText("Loading...");
            self->updateButtons();
            logLine(self->m_browserOptions.hidespinner ? "Yes" : "No");
            if (!self->m_browserOptions.hidespinner)
                self->startSpinner();
            if (auto delegate = self->m_navigationDelegate.lock())
                delegate->didStartProvisionalNavigation();
            break;
        }
        case WEBKIT_LOAD_COMMITTED:
            self->m_mainCommitted = true;
            break;
        case WEBKIT_LOAD_FINISHED: {
            self->m_mainFinished = true;
            // A failed load also ends with "finished"; it was reported as a failure.
            if (self->m_loadFailed)
                break;
            // close clears the stored URL, so a load that finishes after it leaves the label
            // blank.
            self->setLabelText(self->m_currentURL ? self->m_currentURL->absoluteString() : std::string());
            self->updateButtons();
            self->stopSpinner();
            if (auto delegate = self->m_navigationDelegate.lock())
                delegate->didFinishNavigation();
            break;
        }
        case WEBKIT_LOAD_REDIRECTED:
            break;
        }
    });
}

gboolean TSRWKInAppBrowserViewController::onLoadFailed(
    WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    // Set before the cancelled cases are sorted out, because WebKit sends "finished" after those
    // too and onLoadChanged must not report them to the delegate as a success.
    self->m_loadFailed = true;
    // A load replaced by another one, or stopped by the navigation decision, did not fail.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        // The delegate hears nothing and the label keeps its text; only the spinner and the
        // buttons are brought up to date. TRUE keeps WebKit from showing an error page.
        self->stopSpinner();
        self->updateButtons();
        return TRUE;
    }
    return guarded("browser load-failed", TRUE, [&]() -> gboolean {
        // A failure before the commit, whether at the start or after a redirect, is provisional.
        // The distinction only affects the log line; the delegate gets the same call either way.
        const bool provisional = event != WEBKIT_LOAD_COMMITTED;
        BrowserNavigationError failure { error ? error->code : 0, error ? error->message : "unknown error" };
        logf("webView:{} - {}: {}", provisional ? "didFailProvisionalNavigation" : "didFailNavigation", failure.code,
            failure.message);
        self->updateButtons();
        self->stopSpinner();
        self->setLabelText("Load Error");
        if (auto delegate = self->m_navigationDelegate.lock())
            delegate->didFailNavigation(failure);
        // No error page of WebKit's: the location bar says what happened, and the page's
        // events stay "loaderror" without a "loadstop" for an error page.
        return TRUE;
    });
}

// FALSE, returned for the before-unload question, lets WebKit show its own dialog.
gboolean TSRWKInAppBrowserViewController::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    return guarded("browser script-dialog", FALSE,
        [&]() -> gboolean { return self->m_webViewUIDelegate->runScriptDialog(dialog) ? TRUE : FALSE; });
}

// The script value belongs to the result, so it is converted to the application's own value type
// before the delegate sees it.
void TSRWKInAppBrowserViewController::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    guarded("browser script message", [&] {
        if (auto delegate = self->m_navigationDelegate.lock())
            delegate->didReceiveScriptMessage(valueFromJavaScript(webkit_javascript_result_get_js_value(result)));
    });
}

// A page without a title, or with an empty one, gets the title that the script panels use. Before
// the first present there is no window to name.
void TSRWKInAppBrowserViewController::onTitleChanged(GObject*, gpointer, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    if (!self->m_window || !self->m_webView)
        return;
    const char* title = webkit_web_view_get_title(self->m_webView.get());
    gtk_window_set_title(GTK_WINDOW(self->m_window.get()),
        title && *title ? title : self->m_webViewUIDelegate->title().c_str());
}

// ---- presenting ----

void TSRWKInAppBrowserViewController::present(bool animated)
{
    if (m_tornDown)
        return;
    GtkWindow* parent = m_parentWindow ? m_parentWindow() : nullptr;
    // The window is made once and then reused, since dismiss only hides it. From here on the
    // revealer lives inside it.
    if (!m_window) {
        m_window = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_set_name(m_window.get(), "tsr-inappbrowser");
        gtk_window_set_title(GTK_WINDOW(m_window.get()), m_webViewUIDelegate->title().c_str());
        g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(onDeleteEvent), this);
        gtk_container_add(GTK_CONTAINER(m_window.get()), m_revealer.get());
    }
    GtkWindow* window = GTK_WINDOW(m_window.get());
    // Used as they stand when there is no parent: an 800 by 600 area at the origin.
    int parentWidth = 800;
    int parentHeight = 600;
    int parentX = 0;
    int parentY = 0;
    if (parent) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_get_size(parent, &parentWidth, &parentHeight);
        gtk_window_get_position(parent, &parentX, &parentY);
    }
    int width = parentWidth;
    int height = parentHeight;
    if (m_presentationStyle == BrowserPresentationStyle::PageSheet) {
        // Nine tenths of the parent in whole pixels: a parent of 1000 by 800 gives a sheet of 900
        // by 720, placed 50 to the right and 40 down.
        width = parentWidth * 9 / 10;
        height = parentHeight * 9 / 10;
    } else if (m_presentationStyle == BrowserPresentationStyle::FormSheet) {
        // In a parent of 800 by 600 the form sheet is 540 wide but only 600 high, so it is inset
        // by 130 on each side and touches the top and bottom.
        width = std::min(kFormSheetWidth, parentWidth);
        height = std::min(kFormSheetHeight, parentHeight);
    }
    // Full screen covers the application's window; a sheet sits in its middle.
    gtk_window_resize(window, width, height);
    gtk_window_move(window, parentX + (parentWidth - width) / 2, parentY + (parentHeight - height) / 2);
    gtk_window_set_modal(window, TRUE);

    // A new number makes a dismissal still in progress stale. If dismiss took number 4, this makes
    // it 5, and its delayed call with 4 no longer hides the window that is being shown again.
    ++m_dismissal;
    m_dismissing = false;
    m_presented = true;
    GtkRevealer* revealer = GTK_REVEALER(m_revealer.get());
    gtk_revealer_set_transition_type(revealer, transitionFor(m_transitionStyle));
    gtk_revealer_set_transition_duration(revealer, animated ? kTransitionMilliseconds : 0);
    // The window has to be shown before the child is revealed: a revealer that is not mapped skips
    // its animation and jumps to the end.
    gtk_widget_show(m_window.get());
    gtk_window_present(window);
    rePositionViews();
    gtk_revealer_set_reveal_child(revealer, TRUE);
}

// Conceals the content and then hides the window. It does not by itself end the session:
// viewDidDisappear reports an exit only if close or onDeleteEvent has set m_isExiting.
void TSRWKInAppBrowserViewController::dismiss(bool animated)
{
    if (m_tornDown)
        return;
    if (!m_presented || !m_window) {
        // Never shown (opened hidden) or already gone: it has disappeared as far as it ever
        // will, so a close ends the session now.
        viewDidDisappear();
        return;
    }
    // A second call while the content is being concealed changes nothing, even if it asks for no
    // animation; the one in progress runs to its end.
    if (m_dismissing)
        return;
    m_dismissing = true;
    const unsigned generation = ++m_dismissal;
    GtkRevealer* revealer = GTK_REVEALER(m_revealer.get());
    // An animation is tried only from a visible, fully revealed state. In other states the
    // revealer might give no later notification to wait for, so the dismissal is finished
    // directly.
    const bool animate = animated && gtk_widget_get_mapped(m_revealer.get()) && gtk_revealer_get_child_revealed(revealer);
    gtk_revealer_set_transition_duration(revealer, animate ? kTransitionMilliseconds : 0);
    gtk_revealer_set_reveal_child(revealer, FALSE);
    if (!animate) {
        // With a duration of 0 the revealer may already have notified onChildRevealed during the
        // call above. In that case m_dismissing is false by now and this call does nothing.
        finishDismissal(generation);
        return;
    }
    // The revealer says when it is done (onChildRevealed); should it never, the screen still
    // goes a little after the animation's end.
    std::weak_ptr<TSRWKInAppBrowserViewController> weakSelf = weak_from_this();
    // The fallback comes after 300 + 500 = 800 milliseconds. The weak reference and the number
    // make it harmless if the screen has been destroyed, shown again or already dismissed.
    Dispatcher::shared().dispatchMainAfter(std::chrono::milliseconds(kTransitionMilliseconds + 500), [weakSelf, generation] {
        if (auto self = weakSelf.lock())
            self->finishDismissal(generation);
    });
}

void TSRWKInAppBrowserViewController::onChildRevealed(GObject* revealer, gpointer, gpointer data)
{
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    // The property also changes when present has finished revealing, so only a concealed child
    // during a dismissal counts.
    if (!gtk_revealer_get_child_revealed(GTK_REVEALER(revealer)) && self->m_dismissing)
        guarded("browser dismissed", [&] { self->finishDismissal(self->m_dismissal); });
}

// Can be reached from the notification, the timer and dismiss itself. The first to arrive clears
// m_dismissing, which turns away the others; an outdated number or a torn-down screen is turned
// away as well.
void TSRWKInAppBrowserViewController::finishDismissal(unsigned generation)
{
    if (!m_dismissing || generation != m_dismissal || m_tornDown)
        return;
    m_dismissing = false;
    m_presented = false;
    if (m_window) {
        // The modal hold is released before hiding, so that the application's window takes input
        // again.
        gtk_window_set_modal(GTK_WINDOW(m_window.get()), FALSE);
        gtk_widget_hide(m_window.get());
    }
    // Called last, with the flags already settled, because the delegate may react to the exit by
    // using this screen again.
    viewDidDisappear();
}

// Separates hiding from closing: a plain dismissal ends here. The exit flag is cleared before the
// delegate is told, so one close gives at most one browserExit.
void TSRWKInAppBrowserViewController::viewDidDisappear()
{
    if (!m_isExiting)
        return;
    m_isExiting = false;
    if (auto delegate = m_navigationDelegate.lock())
        delegate->browserExit();
}

// Clears the stored URL at once but hands the dismissal to the main dispatcher. By the time it
// runs the screen may be gone or torn down, hence the weak reference and the second check.
void TSRWKInAppBrowserViewController::close()
{
    m_currentURL.reset();
    std::weak_ptr<TSRWKInAppBrowserViewController> weakSelf = weak_from_this();
    Dispatcher::shared().dispatchMain([weakSelf] {
        auto self = weakSelf.lock();
        if (!self || self->m_tornDown)
            return;
        self->m_isExiting = true;
        self->dismiss(true);
    });
}

gboolean TSRWKInAppBrowserViewController::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    // The user closed the window: the session ends as with the close button, without the
    // window being destroyed under the screen.
    auto* self = static_cast<TSRWKInAppBrowserViewController*>(data);
    // Unlike close, this dismisses directly and without animation.
    guarded("browser window closed", [&] {
        self->m_currentURL.reset();
        self->m_isExiting = true;
        self->dismiss(false);
    });
    // TRUE stops GTK's default handling, which would destroy the window while m_window still
    // refers to it.
    return TRUE;
}

// Takes the screen apart for good; present and dismiss do nothing afterwards. Handlers are
// disconnected before the widgets are destroyed, so that no signal sent during destruction reaches
// this object.
void TSRWKInAppBrowserViewController::tearDown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    // Dropped first, so nothing that happens during the teardown is reported, not even an exit. An
    // owner that needs browserExit has to close the screen and wait for it before tearing down.
    m_navigationDelegate.reset();
    if (m_contentManager) {
        g_signal_handlers_disconnect_by_data(m_contentManager.get(), this);
        webkit_user_content_manager_unregister_script_message_handler(
            m_contentManager.get(), inappbrowser::kMessageHandlerName);
    }
    if (m_webView) {
        // Stopping may still reach the load handlers, which find no delegate but do find living
        // widgets; the disconnection follows right after.
        webkit_web_view_stop_loading(m_webView.get());
        g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    }
    if (m_view)
        g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_revealer)
        g_signal_handlers_disconnect_by_data(m_revealer.get(), this);
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        // Destroying the window takes the revealer and everything in it along. A screen that was
        // never presented has no window, so there the revealer is destroyed itself.
        gtk_widget_destroy(m_window.get());
    } else if (m_revealer) {
        gtk_widget_destroy(m_revealer.get());
    }
    m_window.reset();
    m_revealer.reset();
    m_webView.reset();
    m_contentManager.reset();
    // The containers owned these widgets, so the pointers would dangle now. Setting them to null
    // turns later calls such as setLabelText, stopSpinner or rePositionViews into no-ops.
    m_view = m_toolbar = m_closeButton = m_backButton = m_forwardButton = m_addressLabel = m_spinner = nullptr;
}

} // namespace tsr::gtk
