#pragma once

#include "core/TSRPlugin.h"

#include <optional>
#include <string>

namespace tsr::e2e {

// The browser tests' eyes and hands on the windows the in-app browser and the browser sheet
// open (found by their widget names, e.g. "tsr-inappbrowser", "tsr-inappbrowser-close",
// "tsr-safariview-address"): what they show, screenshots, button clicks, the user closing a
// window and answering a script panel. It also holds a callback open for a test that checks
// nobody else can answer it.
class TSRBrowserProbe : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;

    std::string className() const override { return "TSRBrowserProbe"; }
    const ActionTable& actions() const override;

    // 0: widget name. OK with { found, visible, mapped, sensitive, text, x, y, width, height,
    // count } (x and y within the widget's window; text of a label, button or window title;
    // count of visible widgets with that name).
    void widget(const TSRInvokedUrlCommand& command);
    // 0: window name, 1: PNG path. Saves what the window shows; OK with { width, height }.
    void screenshot(const TSRInvokedUrlCommand& command);
    // 0: button name. Clicks the visible button with that name.
    void click(const TSRInvokedUrlCommand& command);
    // 0: window name. Closes the window as the user would with the window manager.
    void closeWindow(const TSRInvokedUrlCommand& command);
    // 0: "ok" or "cancel", 1: text for a prompt's field (optional). Answers the open script
    // panel; OK with its { title, message }, or an error when none is open.
    void answerPanel(const TSRInvokedUrlCommand& command);
    // Answers { callbackId } at once and keeps the callback until `release`.
    void hold(const TSRInvokedUrlCommand& command);
    // 0: the held callback id. Ends the held callback with { released: true }.
    void release(const TSRInvokedUrlCommand& command);
};

} // namespace tsr::e2e
