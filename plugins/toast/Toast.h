#pragma once

#include "base/Value.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/toast/ToastPresenter.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

// The toast plugin (service "Toast"): shows a message in a rounded box over the page for a
// while, one toast at a time, and tells the page when the toast's time was up ("hide") or
// it was tapped ("touch"). Each toast sends its own event, with its own message and data,
// to the callback of the command that showed it, at most once: its time is up after its
// fade-in and its duration from when it was shown, whether or not a newer toast or "hide"
// took it off the screen before. Main thread only.
class Toast final : public TSRPlugin, private ToastPresenterDelegate {
public:
    static constexpr const char* kInvalidPositionMessage
        = "invalid position. valid options are 'top', 'center' and 'bottom'";

    // Asks the platform for the toast presenter (ToastPresenter).
    explicit Toast(const TSRPluginCreation& creation);
    ~Toast() override;

    std::string className() const override { return "Toast"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);

    // The duration in milliseconds the page's "duration" names: "short" 2000, "long" 4000
    // (any case), otherwise the whole-number part of the number or of the text's leading
    // number; never below 0.
    static long long durationMilliseconds(const Value& duration);

private:
    struct Record {
        std::string message;
        std::optional<Value> data;
        std::optional<std::string> callbackId;
    };

    void toastTapped(ToastId toast) override;
    void timeUp(ToastId toast);
    // Sends the toast's one event and forgets it.
    void finish(ToastId toast, const char* event);

    std::shared_ptr<ToastPresenter> m_presenter;
    std::map<ToastId, Record> m_toasts;
    std::optional<ToastId> m_current;
    ToastId m_nextId = 1;
};

} // namespace tsr
