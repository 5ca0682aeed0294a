/*
 * Watches the web view's window height and the page's focused element for a delegate, and can
 * freeze the page's scrolling or end editing. The constructor hooks into WebKit and GTK. From then
 * on, size changes and script messages come in through static callbacks that forward them to the
 * delegate. Scripts reach pages by two routes, which are used together for focus and scroll lock:
 * the content manager covers pages loaded later, and evaluate() covers the page already there.
 * Without a WebKit view the constructor stops early, m_webView stays empty, and the destructor has
 * nothing to undo.
 */
#include "plugins/keyboard/gtk/GtkKeyboardPresenter.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "core/TSRWebViewEngineProtocol.h"

namespace tsr {

namespace {

// This name is used as the signal detail, at registration and, spelled out, inside kFocusScript.
// All three must match: if the script finds no handler of this name it returns quietly and no
// focus change is reported.
constexpr const char* kFocusHandler = "tessaraKeyboardFocus";

// Posts whether the focused element takes text, once at start and whenever that changes.
// The check runs a turn after each focus event, so moving from one field to another is no
// change. Inside a frame of the page's own origin the frame's focused element counts.
constexpr const char* kFocusScript = R"JS((function () {
  'use strict';
  if (window.__tessaraKeyboardFocus) { return; }
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tessaraKeyboardFocus;
  if (!handler) { return; }
  var TEXT_TYPES = ['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'datetime-local',
    'month', 'time', 'week'];
  function takesText(element) {
    while (element && element.tagName === 'IFRAME') {
      try { element = element.contentDocument && element.contentDocument.activeElement; } catch (e) { return false; }
    }
    if (!element) { return false; }
    if (element.isContentEditable) { return true; }
    if (element.disabled || element.readOnly) { return false; }
    if (element.tagName === 'TEXTAREA') { return true; }
    return element.tagName === 'INPUT' && TEXT_TYPES.indexOf((element.type || 'text').toLowerCase()) >= 0;
  }
  var last = null;
  function check() {
    var now = takesText(document.activeElement);
    if (now !== last) { last = now; handler.postMessage(now); }
  }
  function later() { setTimeout(check, 0); }
  Object.defineProperty(window, '__tessaraKeyboardFocus', { value: check });
  window.addEventListener('focusin', later, true);
  window.addEventListener('focusout', later, true);
  check();
})();)JS";

// Puts every scroll of the page back to the top-left corner while installed.
constexpr const char* kScrollLockScript = R"JS((function () {
  if (window.__tessaraScrollLock) { return; }
  var lock = function () { if (window.scrollX !== 0 || window.scrollY !== 0) { window.scrollTo(0, 0); } };
  Object.defineProperty(window, '__tessaraScrollLock', { value: lock, configurable: true });
  window.addEventListener('scroll', lock, { passive: true });
  lock();
})();)JS";

// removeEventListener matches by function identity, so the lock script leaves its listener on
// window for this script to find. Deleting the property works because it was defined as
// configurable, and it lets a later lock script install itself again instead of stopping at its
// first line.
constexpr const char* kScrollUnlockScript = R"JS((function () {
  var lock = window.__tessaraScrollLock;
  if (!lock) { return; }
  window.removeEventListener('scroll', lock, { passive: true });
  delete window.__tessaraScrollLock;
})();)JS";

// The user's scrolling: wheel, keys, touch and scroll bars act on the viewport, which a
// user style sheet turns off (it outranks the page's own rules, important ones included).
constexpr const char* kScrollLockStyle = "html { overflow: hidden !important; }";

// Blurs the focused element, the innermost one of a same-origin frame first.
constexpr const char* kEndEditingScript = R"JS((function () {
  var element = document.activeElement;
  var chain = [];
  while (element) {
    chain.push(element);
    if (element.tagName !== 'IFRAME') { break; }
    try { element = element.contentDocument && element.contentDocument.activeElement; } catch (e) { break; }
  }
  for (var i = chain.length - 1; i >= 0; i--) {
    if (typeof chain[i].blur === 'function') { chain[i].blur(); }
  }
})();)JS";

} // namespace

GtkKeyboardPresenter::GtkKeyboardPresenter(const TSRPresenterContext& context)
    : m_context(context)
{
    // The context refers to the engine weakly, so it may already be gone. That case and a widget
    // that is not a WebKit view both leave every member empty, and the other methods take that as
    // "nothing to do".
    auto engine = m_context.engine.lock();
    auto* widget = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    if (!widget || !WEBKIT_IS_WEB_VIEW(widget)) {
        logLine("ERROR: Keyboard: the engine has no WebKit web view to watch");
        return;
    }
    m_webView = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(widget));
    m_contentManager = GObjectPtr<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(m_webView.get()));

    // The signal is connected before the handler is registered, so no message can arrive between
    // the two steps and be lost.
    const std::string signal = std::string("script-message-received::") + kFocusHandler;
    m_focusSignal = g_signal_connect(m_contentManager.get(), signal.c_str(), G_CALLBACK(onFocusMessage), this);
    webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), kFocusHandler);
    // The script goes only into the top frame. It looks into same-origin frames itself through
    // contentDocument, so a copy in each frame would post competing answers.
    m_focusScript = webkit_user_script_new(kFocusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_contentManager.get(), m_focusScript);
    // The page that is already there gets the script too (twice does no harm).
    evaluate(kFocusScript);

    // The web view may not be in a window yet, or may move to another one. The signal covers later
    // moves, and the direct call covers a view that already has its window.
    g_signal_connect(widget, "hierarchy-changed", G_CALLBACK(onHierarchyChanged), this);
    watchToplevel();
}

GtkKeyboardPresenter::~GtkKeyboardPresenter()
{
    // Cleared first so that nothing during the teardown below can report to a delegate.
    m_delegate = nullptr;
    if (m_toplevel)
        g_signal_handlers_disconnect_by_data(m_toplevel.get(), this);
    // m_toplevel is set only once there is a web view, so an empty m_webView means that the
    // constructor returned early and registered nothing.
    if (!m_webView)
        return;
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    // Runs while the content manager is still held, because releasing an active lock takes its
    // script and style sheet out of that manager. If scrolling is not locked this returns at once.
    setScrollDisabled(false);
    g_signal_handler_disconnect(m_contentManager.get(), m_focusSignal);
    webkit_user_content_manager_unregister_script_message_handler(m_contentManager.get(), kFocusHandler);
    webkit_user_content_manager_remove_script(m_contentManager.get(), m_focusScript);
    webkit_user_script_unref(m_focusScript);
}

// Runs the script in the current page without asking for its result. If the engine is gone the
// script is dropped silently.
void GtkKeyboardPresenter::evaluate(const char* script) const
{
    if (auto engine = m_context.engine.lock())
        engine->evaluateJavaScript(script, nullptr);
}

// Keeps the size-allocate handler on the window that now holds the web view. It can be called at
// any time: with the same window it changes nothing, and with none it lets go of the old one.
void GtkKeyboardPresenter::watchToplevel()
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_webView.get()));
    // GTK returns the topmost ancestor even if that is not a window, and for a widget without a
    // parent the widget itself. The second test turns those cases into "no window".
    if (!toplevel || !gtk_widget_is_toplevel(toplevel))
        toplevel = nullptr;
    // Without this return, each hierarchy change inside the same window would connect another
    // handler.
    if (toplevel == m_toplevel.get())
        return;
    if (m_toplevel)
        g_signal_handlers_disconnect_by_data(m_toplevel.get(), this);
    m_toplevel = toplevel ? GObjectPtr<GtkWidget>::retain(toplevel) : GObjectPtr<GtkWidget>();
    if (m_toplevel)
        g_signal_connect(m_toplevel.get(), "size-allocate", G_CALLBACK(onToplevelSizeAllocate), this);
}

// Gives no value until the window is realized, because before that its allocation does not
// describe anything on the screen. The height is in GTK's logical pixels.
std::optional<double> GtkKeyboardPresenter::visibleHeight() const
{
    if (!m_toplevel || !gtk_widget_get_realized(m_toplevel.get()))
        return std::nullopt;
    return gtk_widget_get_allocated_height(m_toplevel.get());
}

void GtkKeyboardPresenter::setScrollDisabled(bool disabled)
{
    // m_scrollLockScript also serves as the "locked" flag. Locking twice therefore adds one script
    // and one style sheet, and unlocking without a lock does nothing.
    if (!m_webView || disabled == (m_scrollLockScript != nullptr))
        return;
    if (disabled) {
        m_scrollLockStyle = webkit_user_style_sheet_new(kScrollLockStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        // At document start the listener is in place before a new page's own scripts can scroll.
        m_scrollLockScript = webkit_user_script_new(kScrollLockScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        // The manager takes its own references. Ours are kept because the same pointers are needed
        // to remove these two items later.
        webkit_user_content_manager_add_style_sheet(m_contentManager.get(), m_scrollLockStyle);
        webkit_user_content_manager_add_script(m_contentManager.get(), m_scrollLockScript);
        evaluate(kScrollLockScript);
        return;
    }
    // The items must be removed before they are unreferenced, since the pointers identify them.
    // Setting both to null afterwards marks scrolling as unlocked.
    webkit_user_content_manager_remove_style_sheet(m_contentManager.get(), m_scrollLockStyle);
    webkit_user_content_manager_remove_script(m_contentManager.get(), m_scrollLockScript);
    webkit_user_style_sheet_unref(m_scrollLockStyle);
    webkit_user_script_unref(m_scrollLockScript);
    m_scrollLockStyle = nullptr;
    m_scrollLockScript = nullptr;
    evaluate(kScrollUnlockScript);
}

// The delegate is not told here. The blur raises focusout in the page, the focus script checks a
// turn later, and its message arrives in onFocusMessage.
void GtkKeyboardPresenter::endEditing() { evaluate(kEndEditingScript); }

void GtkKeyboardPresenter::onHierarchyChanged(GtkWidget*, GtkWidget*, gpointer data)
{
    guarded("keyboard hierarchy-changed", [&] { static_cast<GtkKeyboardPresenter*>(data)->watchToplevel(); });
}

// GTK also allocates when only the width changes or nothing does, so heights are compared first:
// 800 then 800 is reported once, and a shrink to 500 is reported again. m_lastHeight starts at -1,
// which lets the first allocation through. The height is remembered even without a delegate, and
// one set later can ask visibleHeight().
void GtkKeyboardPresenter::onToplevelSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<GtkKeyboardPresenter*>(data);
    if (allocation->height == self->m_lastHeight)
        return;
    self->m_lastHeight = allocation->height;
    guarded("keyboard size-allocate", [&] {
        if (self->m_delegate)
            self->m_delegate->keyboardVisibleHeightChanged(allocation->height);
    });
}

void GtkKeyboardPresenter::onFocusMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* self = static_cast<GtkKeyboardPresenter*>(data);
    guarded("keyboard focus message", [&] {
        // The value belongs to the message result, so it is not released here.
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Anything but a JavaScript boolean counts as "not editing".
        const bool editing = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (self->m_delegate)
            self->m_delegate->keyboardEditingChanged(editing);
    });
}

} // namespace tsr
