#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/keyboard/KeyboardPresenter.h"
#include "plugins/keyboard/KeyboardTracker.h"

#include <memory>
#include <string>

namespace tsr {

// The keyboard plugin (service "Keyboard"): tells the page with window events when an
// on-screen keyboard covers part of it and how tall it is, freezes the page's scrolling and
// ends editing. No action answers. Main thread only.
class LumenKeyboard final : public TSRPlugin, private KeyboardPresenterDelegate {
public:
    // Asks the platform for the keyboard's presenter (KeyboardPresenter).
    explicit LumenKeyboard(const TSRPluginCreation& creation);
    ~LumenKeyboard() override;

    std::string className() const override { return "LumenKeyboard"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    void hideKeyboardAccessoryBar(const TSRInvokedUrlCommand& command);
    void disableScroll(const TSRInvokedUrlCommand& command);
    void close(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);

    // The bar of buttons above a phone's keyboard does not exist on this desktop; the
    // switch is kept so the page reads back what it set.
    bool hideKeyboardAccessoryBarEnabled() const { return m_hideKeyboardAccessoryBar; }
    void setHideKeyboardAccessoryBar(bool hide);
    bool disableScrollEnabled() const { return m_disableScroll; }
    void setDisableScroll(bool disable);

private:
    void keyboardEditingChanged(bool editing) override;
    void keyboardVisibleHeightChanged(double height) override;
    void report(const std::optional<KeyboardTracker::Change>& change);

    std::shared_ptr<KeyboardPresenter> m_presenter;
    KeyboardTracker m_tracker;
    bool m_hideKeyboardAccessoryBar = false;
    bool m_disableScroll = false;
};

} // namespace tsr
