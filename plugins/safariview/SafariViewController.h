#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/safariview/SafariSheetDelegate.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class SafariSheet;
class SafariViewPresenter;

// The system browser sheet: `show` opens a web page in a sheet of its own (or loads it
// invisibly) and the page hears "opened", "loaded" after the first load and "closed" when
// the user closes it. The page cannot script or read the sheet, which keeps its own
// website data. Main thread only.
class SafariViewController : public TSRPlugin, public SafariSheetDelegate {
public:
    explicit SafariViewController(const TSRPluginCreation& creation);
    ~SafariViewController() override;

    std::string className() const override { return "SafariViewController"; }
    const ActionTable& actions() const override;
    void dispose() override;

    // Page actions.
    void isAvailable(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);

    // SafariSheetDelegate.
    void safariViewControllerDidFinish() override;
    void didCompleteInitialLoad(bool succeeded) override;

    const std::shared_ptr<SafariSheet>& vc() const { return m_vc; }
    const std::optional<std::string>& callbackId() const { return m_callbackId; }

private:
    void sendEvent(const char* event, bool keepCallback, const std::optional<std::string>& callbackId);

    std::shared_ptr<SafariViewPresenter> m_presenter;
    std::shared_ptr<SafariSheet> m_vc;
    std::optional<std::string> m_callbackId;
    bool m_animated = false;
};

} // namespace tsr
