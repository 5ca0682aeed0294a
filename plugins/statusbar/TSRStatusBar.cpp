/*
 * Links the page's status bar commands to a presenter that owns the real bar. Commands change the
 * overlay switch, the colour or the visibility, and resizeWebView() then works out the web view's
 * top edge from the bar's present height and inset. Events travel the other way: the presenter
 * calls the delegate methods, which send results on the callback that "_ready" stored. Until that
 * command arrives, and again after a page reset, events are dropped. Without a presenter the flags
 * still change, but nothing on screen does.
 */
#include "plugins/statusbar/TSRStatusBar.h"

#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Text.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRPluginResult.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/statusbar/StatusBarColor.h"
#include "plugins/statusbar/StatusBarGeometry.h"

#include <chrono>

namespace tsr {

namespace {

// Posted by the host view controller when its view is about to appear.
constexpr const char* kViewWillAppearNotification = "TSRViewWillAppearNotification";
// How long after the bar's height changed the web view is laid out again.
constexpr std::chrono::milliseconds kFrameChangeDelay { 100 };
// What a tap on the bar does to the page when "StatusBarDefaultScrollToTop" asks for it.
constexpr const char* kScrollToTopScript = "window.scrollTo({ top: 0, left: 0, behavior: 'smooth' });";

} // namespace

TSRStatusBar::TSRStatusBar(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_presenter(creation.presenters.make<StatusBarPresenter>(creation.presenterContext()))
{
}

// The presenter is shared and holds a bare pointer to this plugin, so the pointer is cleared here
// too, in case dispose() was not called first.
TSRStatusBar::~TSRStatusBar()
{
    if (m_presenter)
        m_presenter->setDelegate(nullptr);
}

const TSRPlugin::ActionTable& TSRStatusBar::actions() const
{
    static const ActionTable table {
        { "_ready", action(&TSRStatusBar::ready) },
        { "overlaysWebView", action(&TSRStatusBar::overlaysWebView) },
        { "styleDefault", action(&TSRStatusBar::styleDefault) },
        { "styleLightContent", action(&TSRStatusBar::styleLightContent) },
        { "styleBlackTranslucent", action(&TSRStatusBar::styleBlackTranslucent) },
        { "styleBlackOpaque", action(&TSRStatusBar::styleBlackOpaque) },
        { "backgroundColorByName", action(&TSRStatusBar::backgroundColorByName) },
        { "backgroundColorByHexString", action(&TSRStatusBar::backgroundColorByHexString) },
        { "hide", action(&TSRStatusBar::hide) },
        { "show", action(&TSRStatusBar::show) },
    };
    return table;
}

void TSRStatusBar::pluginInitialize()
{
    if (!m_presenter)
        logLine("ERROR: StatusBar: this window has no status bar; the plugin's actions change nothing");

    if (auto host = viewController()) {
        const Value& info = host->bundle().infoDictionary();
        // A missing key, or a value that cannot be read as true or false, leaves the flag true.
        if (auto found = info.find("UIViewControllerBasedStatusBarAppearance"); found != info.end())
            m_viewControllerBasedAppearance = truthValue(*found).value_or(true);
    }

    if (m_presenter)
        m_presenter->setDelegate(this);
    // The observer holds a weak pointer, so it neither keeps the plugin alive nor reaches it once
    // it is gone.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    m_observers.push_back(NotificationCenter::defaultCenter().addObserver(kViewWillAppearNotification,
        [weakSelf](const Notification&) {
            if (auto self = std::static_pointer_cast<TSRStatusBar>(weakSelf.lock()))
                self->resizeWebView();
        }));

    // The bar starts over the web view; nothing is laid out again yet.
    m_statusBarOverlaysWebView = true;
    initializeStatusBarBackgroundView();

    auto delegate = commandDelegate();
    if (delegate) {
        const TSRPreferences& settings = delegate->settings();
        if (auto color = settings.stringForKey("StatusBarBackgroundColor")) {
            // The preference is both stored and painted, so it comes back whenever the strip is
            // set up again, unlike a colour set by name.
            m_statusBarBackgroundColor = statusbar::colorFromHexString(*color);
            setStripColor(m_statusBarBackgroundColor);
        }
        if (auto style = settings.stringForKey("StatusBarStyle"))
            setStatusBarStyle(*style);
        m_scrollsToTop = settings.tessaraSettingForKey("StatusBarDefaultScrollToTop")
            && settings.tessaraBoolSettingForKey("StatusBarDefaultScrollToTop", false);
    }

    m_statusBarVisible = m_presenter && m_presenter->isVisible();
}

// The callback belongs to the page that is going away; the next page must send "_ready" to get
// events.
void TSRStatusBar::onReset() { m_eventsCallbackId.reset(); }

void TSRStatusBar::dispose()
{
    m_observers.clear();
    if (m_presenter)
        m_presenter->setDelegate(nullptr);
    TSRPlugin::dispose();
}

void TSRStatusBar::initializeStatusBarBackgroundView()
{
    // The strip follows the bar's frame on its own; a new one takes the stored colour.
    setStripColor(m_statusBarBackgroundColor);
}

// Paints without storing. Callers that want the colour to last set m_statusBarBackgroundColor
// themselves.
void TSRStatusBar::setStripColor(std::optional<std::uint32_t> rgba)
{
    if (m_presenter)
        m_presenter->setStripColor(rgba);
}

void TSRStatusBar::sendEvent(const TSRPluginResult& result)
{
    if (!m_eventsCallbackId)
        return;
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, m_eventsCallbackId);
}

void TSRStatusBar::ready(const TSRInvokedUrlCommand& command)
{
    // The callback must be stored before the next line, which sends the current visibility through
    // it as the first event; in the other order that event would be dropped.
    m_eventsCallbackId = command.callbackId();
    statusBarVisibilityChanged(m_presenter && m_presenter->isVisible());

    auto delegate = commandDelegate();
    if (delegate && delegate->settings().tessaraSettingForKey("StatusBarOverlaysWebView")) {
        setStatusBarOverlaysWebView(delegate->settings().tessaraBoolSettingForKey("StatusBarOverlaysWebView", true));
        // The switch is already true after pluginInitialize(), so a setting of true makes the
        // setter return early without a layout, and it is done here. A setting of false flips the
        // switch, and the setter does the layout itself.
        if (m_statusBarOverlaysWebView)
            resizeWebView();
    }
}

void TSRStatusBar::setStatusBarOverlaysWebView(bool overlays)
{
    if (overlays == m_statusBarOverlaysWebView)
        return;
    // Set before the layout, because resizeWebView() reads it.
    m_statusBarOverlaysWebView = overlays;
    resizeWebView();
    if (!m_presenter)
        return;
    if (!overlays) {
        // Paints the stored colour again, so a colour set by name is lost when the bar stops
        // overlaying the web view.
        initializeStatusBarBackgroundView();
        m_presenter->setStripShown(true);
    } else {
        m_presenter->setStripShown(false);
    }
}

void TSRStatusBar::overlaysWebView(const TSRInvokedUrlCommand& command)
{
    // A boolean or a number counts by its truth; anything else counts as true.
    setStatusBarOverlaysWebView(truthValue(command.argumentAtIndex(0)).value_or(true));
}

void TSRStatusBar::setStyleForStatusBar(StatusBarPresenter::Style style)
{
    // With or without view-controller-based appearance the style ends up on the same bar:
    // the window's.
    if (m_presenter)
        m_presenter->setStyle(style);
}

void TSRStatusBar::setStatusBarStyle(const std::string& style)
{
    // Case does not matter. The three light names share one style because the presenter knows only
    // two.
    const std::string lower = toLower(style);
    if (lower == "default")
        setStyleForStatusBar(StatusBarPresenter::Default);
    else if (lower == "lightcontent" || lower == "blacktranslucent" || lower == "blackopaque")
        setStyleForStatusBar(StatusBarPresenter::LightContent);
}

void TSRStatusBar::styleDefault(const TSRInvokedUrlCommand&) { setStyleForStatusBar(StatusBarPresenter::Default); }

void TSRStatusBar::styleLightContent(const TSRInvokedUrlCommand&)
{
    setStyleForStatusBar(StatusBarPresenter::LightContent);
}

void TSRStatusBar::styleBlackTranslucent(const TSRInvokedUrlCommand&)
{
    setStyleForStatusBar(StatusBarPresenter::LightContent);
}

void TSRStatusBar::styleBlackOpaque(const TSRInvokedUrlCommand&)
{
    setStyleForStatusBar(StatusBarPresenter::LightContent);
}

void TSRStatusBar::backgroundColorByName(const TSRInvokedUrlCommand& command)
{
    // A missing or non-string name counts as "black"; an unknown name leaves the strip as it is.
    const Value name = command.argumentAtIndex(0);
    // The named colour paints the strip only; the stored colour, which a new strip takes,
    // stays as it was.
    if (auto color = statusbar::colorFromName(name.is_string() ? name.get<std::string>() : std::string("black")))
        setStripColor(*color);
}

void TSRStatusBar::backgroundColorByHexString(const TSRInvokedUrlCommand& command)
{
    const Value argument = command.argumentAtIndex(0);
    const std::string text = argument.is_string() ? argument.get<std::string>() : std::string("#000000");
    // "#RRGGBB" has seven characters, so "#fff" or text without the leading "#" changes nothing,
    // whereas a missing or non-string argument has already become black.
    if (text.size() < 7 || text.front() != '#')
        return;
    m_statusBarBackgroundColor = statusbar::colorFromHexString(text);
    setStripColor(m_statusBarBackgroundColor);
}

void TSRStatusBar::hide(const TSRInvokedUrlCommand&)
{
    // Records what the page asked for even when there is no bar or it is already hidden; only a
    // real change goes on to the layout.
    m_statusBarVisible = false;
    if (!m_presenter || !m_presenter->isVisible())
        return;
    // The bar is hidden before the layout because its height then reads 0, which moves a web view
    // that started below it up to the window's top.
    m_presenter->setVisible(false);
    m_presenter->setStripShown(false);
    resizeWebView();
}

void TSRStatusBar::show(const TSRInvokedUrlCommand&)
{
    m_statusBarVisible = true;
    if (!m_presenter || m_presenter->isVisible())
        return;
    // Shown before the layout, so that the height read there is the real one and not 0.
    m_presenter->setVisible(true);
    resizeWebView();
    // The strip comes back only if the web view starts below the bar; over the web view it stays
    // hidden.
    if (!m_statusBarOverlaysWebView)
        m_presenter->setStripShown(true);
}

void TSRStatusBar::resizeWebView()
{
    if (!m_presenter)
        return;
    // With a height of 46 and an inset of 0, the top is 46 when the bar does not overlay and 0
    // when it does.
    m_presenter->setWebViewTop(
        statusbar::webViewTop(m_presenter->height(), m_presenter->topInset(), m_statusBarOverlaysWebView));
}

void TSRStatusBar::statusBarTapped()
{
    // Scrolling and the event are independent: the page hears of the tap whether or not it is
    // scrolled.
    if (m_scrollsToTop) {
        if (auto engine = webViewEngine())
            engine->evaluateJavaScript(kScrollToTopScript, nullptr);
    }
    Value message = Value::object();
    message["type"] = "tap";
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(message));
    // Keeps the callback open, as the same one carries every later tap and visibility event.
    result.setKeepCallbackAsBool(true);
    sendEvent(result);
}

void TSRStatusBar::statusBarVisibilityChanged(bool visible)
{
    auto result = TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus_OK, visible);
    result.setKeepCallbackAsBool(true);
    sendEvent(result);
}

void TSRStatusBar::statusBarFrameChanged()
{
    // The plugin may go away during the delay, hence the weak pointer. Each height change
    // schedules its own layout, which reads the height when it runs and not the one at the time of
    // the change.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    Dispatcher::shared().dispatchMainAfter(kFrameChangeDelay, [weakSelf] {
        if (auto self = std::static_pointer_cast<TSRStatusBar>(weakSelf.lock()))
            self->resizeWebView();
    });
}

} // namespace tsr
