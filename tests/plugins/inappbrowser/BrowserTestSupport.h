/*
 * Lets tests drive the in-app browser plugin with no window, web view or desktop behind it. The
 * fixture registers the plugin with a fake host and provides a presenter whose screens only record
 * what they are told. A test posts a command through the fixture, looks at the recorded state,
 * plays the web view's part on the screen and reads the answers the page received. Work on the
 * main queue runs only when the test dispatcher is drained, so each step has to settle before its
 * effects can be checked. Website-data clean-ups wait even longer, until the test finishes them.
 */
#pragma once

#include "../../core/TestSupport.h"

#include "base/LogCapture.h"
#include "core/TSRURLOpener.h"
#include "platform/testing/FakeHost.h"
#include "platform/testing/PageAnswer.h"
#include "plugins/inappbrowser/InAppBrowserNavigationDelegate.h"
#include "plugins/inappbrowser/InAppBrowserPresenter.h"
#include "plugins/inappbrowser/InAppBrowserScreen.h"
#include "plugins/inappbrowser/TSRInAppBrowserOptions.h"
#include "plugins/inappbrowser/TSRWKInAppBrowser.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tsr::testing {

// The browser screen, as the plugin sees it, without a window: it records what it is asked
// to do and lets a test play the web view's side.
class FakeBrowserScreen final : public InAppBrowserScreen, public std::enable_shared_from_this<FakeBrowserScreen> {
public:
    explicit FakeBrowserScreen(TSRInAppBrowserOptions options)
        : options(std::move(options))
    {
    }

    // Held weakly, so the screen does not keep its delegate alive; every use has to lock it first
    // and do nothing when it is gone.
    void setNavigationDelegate(std::weak_ptr<InAppBrowserNavigationDelegate> value) override { delegate = std::move(value); }
    void showLocationBar(bool show) override { locationBar = show; }
    void showToolBar(bool show, const std::string& position) override
    {
        toolbar = show;
        toolbarPosition = position;
    }
    void setCloseButtonTitle(
        const std::optional<std::string>& caption, const std::optional<std::string>& color, int index) override
    {
        closeCaption = caption;
        closeColor = color;
        closeIndex = index;
    }
    void setModalPresentationStyle(BrowserPresentationStyle style) override { presentationStyle = style; }
    void setModalTransitionStyle(BrowserTransitionStyle style) override { transitionStyle = style; }
    // Nothing is loaded and pageURL stays as it is; a test that needs the web view to be on a page
    // sets pageURL itself.
    void navigateTo(const Url& url) override { navigations.push_back(url.absoluteString()); }
    void stopLoading() override { ++stops; }
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override
    {
        // The completion runs before this call returns, with whatever result the test stored
        // beforehand.
        scripts.push_back(script);
        if (completion)
            completion(nextEvaluationResult);
    }
    std::optional<Url> webViewURL() const override { return pageURL; }
    std::optional<Url> currentURL() const override { return lastDecidedURL; }
    void present(bool animated) override
    {
        presented = true;
        events.push_back(animated ? "present animated" : "present");
    }
    void dismiss(bool animated) override
    {
        presented = false;
        events.push_back(animated ? "dismiss animated" : "dismiss");
    }
    // As the real screen: the disappearance comes on a later turn, then the plugin hears it.
    void close() override
    {
        // The request is recorded at once, but presented stays true until the main queue has run.
        events.push_back("close");
        // The queued work holds the screen weakly, so it does not prolong its life. This needs a
        // screen owned by a shared_ptr, as createScreen makes it.
        std::weak_ptr<FakeBrowserScreen> weakSelf = weak_from_this();
        Dispatcher::shared().dispatchMain([weakSelf] {
            // If the screen was destroyed or torn down before the queue ran, the delegate hears no
            // exit.
            auto self = weakSelf.lock();
            if (!self || self->tornDown)
                return;
            self->presented = false;
            if (auto target = self->delegate.lock())
                target->browserExit();
        });
    }
    void tearDown() override
    {
        tornDown = true;
        events.push_back("tearDown");
    }

    // The web view's side: a navigation decision; nothing when the plugin has not answered.
    std::optional<bool> decide(const std::string& url, std::optional<std::string> mainDocument = {},
        std::string method = "GET", bool hasTargetFrame = true)
    {
        BrowserNavigationAction action;
        action.request = TSRURLRequest::withURL(*Url::parse(url));
        // Without a separate main document the URL is its own, as when the whole page navigates; a
        // different one lets a test play a load inside a frame.
        action.request.mainDocumentURL = Url::parse(mainDocument.value_or(url));
        action.httpMethod = std::move(method);
        action.hasTargetFrame = hasTargetFrame;
        // Set before the delegate is asked, so currentURL() already gives the new address during
        // the decision, and it stays even if the navigation is refused.
        if (action.isTopLevel())
            lastDecidedURL = action.request.url;
        std::optional<bool> decision;
        if (auto target = delegate.lock())
            target->decidePolicyForNavigationAction(action, [&decision](bool allow) { decision = allow; });
        return decision;
    }

    TSRInAppBrowserOptions options;
    std::weak_ptr<InAppBrowserNavigationDelegate> delegate;
    // The optional members are empty until the plugin calls the matching setter, so a test can
    // tell "never set" from "set to false".
    std::optional<bool> locationBar;
    std::optional<bool> toolbar;
    std::string toolbarPosition;
    std::optional<std::string> closeCaption;
    std::optional<std::string> closeColor;
    std::optional<int> closeIndex;
    std::optional<BrowserPresentationStyle> presentationStyle;
    std::optional<BrowserTransitionStyle> transitionStyle;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    // Presenting, dismissing, closing and tearing down share one list, so a test can check their
    // order as well as their number.
    std::vector<std::string> events;
    TSRJavaScriptResult nextEvaluationResult;
    int stops = 0;
    bool presented = false;
    bool tornDown = false;
    std::optional<Url> pageURL;
    std::optional<Url> lastDecidedURL;
};

// Makes fake screens and holds the website-data clean-ups until a test finishes them.
class FakeBrowserPresenter final : public InAppBrowserPresenter {
public:
    std::shared_ptr<InAppBrowserScreen> createScreen(const TSRInAppBrowserOptions& options, const TSRPreferences&) override
    {
        // Each new screen replaces the last one here; an earlier screen lives on only while
        // someone else holds it.
        lastScreen = std::make_shared<FakeBrowserScreen>(options);
        ++screensMade;
        return lastScreen;
    }
    void removeAllWebsiteData(CompletionHandler<void()> completion) override
    {
        // The completion is kept and not run, which lets a test look at the plugin while the
        // clean-up is still pending.
        cleanUps.push_back({ "all data", std::move(completion) });
    }
    void deleteAllCookies(CompletionHandler<void()> completion) override
    {
        cleanUps.push_back({ "all cookies", std::move(completion) });
    }
    void deleteSessionCookies(CompletionHandler<void()> completion) override
    {
        cleanUps.push_back({ "session cookies", std::move(completion) });
    }
    // Finishes every clean-up still running, in order.
    void finishCleanUps()
    {
        // The list is moved out first, because a completion may start another clean-up. That one
        // joins the fresh list and waits for the next call instead of changing the list being
        // walked.
        auto running = std::move(cleanUps);
        cleanUps.clear();
        for (auto& entry : running)
            entry.second();
    }

    std::shared_ptr<FakeBrowserScreen> lastScreen;
    int screensMade = 0;
    std::vector<std::pair<std::string, CompletionHandler<void()>>> cleanUps;
};

// Records what is handed to the desktop, answering with a chosen outcome.
class RecordingURLOpener final : public TSRURLOpener {
public:
    // Installs itself as the shared opener for its lifetime and clears it afterwards, so only one
    // may exist at a time.
    RecordingURLOpener() { TSRURLOpener::setShared(this); }
    ~RecordingURLOpener() override { TSRURLOpener::setShared(nullptr); }
    void openURL(const Url& url) override { opened.push_back(url.absoluteString()); }
    void openURLReportingOutcome(const Url& url, std::function<void(bool)> completion) override
    {
        // The answer comes within the call, so a test must choose the outcome before it triggers
        // the opening.
        opened.push_back(url.absoluteString());
        if (completion)
            completion(outcome);
    }
    std::vector<std::string> opened;
    bool outcome = true;
};

// A fake host with the in-app browser as the service "InAppBrowser" and fakes of its
// screen, its website data and the desktop's URL handler.
class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher();
        TSRPluginFactory::shared().registerClass<TSRWKInAppBrowser>("TSRWKInAppBrowser");
        host = FakeHost::create();
        // The value must equal the name the class was registered under above, as that is the link
        // from service to class.
        host->registry().pluginsMap()["inappbrowser"] = "TSRWKInAppBrowser";
        presenter = std::make_shared<FakeBrowserPresenter>();
        host->mutablePresenters().provide<InAppBrowserPresenter>(
            [this](const TSRPresenterContext&) { return presenter; });
        host->engine().setURL(Url::parse("app://localhost/www/index.html"));
    }
    void TearDown() override
    {
        // The host goes first, so that anything its destruction puts on the main queue is still
        // run by the drain and does not leak into the next test.
        host.reset();
        testDispatcher().drain();
    }

    std::shared_ptr<TSRWKInAppBrowser> plugin()
    {
        // Gives null if the service is missing or is an instance of another class.
        return std::dynamic_pointer_cast<TSRWKInAppBrowser>(host->registry().getCommandInstance("InAppBrowser"));
    }
    std::shared_ptr<FakeBrowserScreen> screen() const { return presenter->lastScreen; }

    // Posts one command as the page would and runs what it queued on the main queue.
    void call(const std::string& callbackId, const std::string& action, Value arguments = Value::array())
    {
        host->postMessage(commandArray(callbackId, "InAppBrowser", action, std::move(arguments)));
        settle();
    }
    void settle()
    {
        // Work that runs may queue more work, so one pass may not be enough. The rounds are fixed
        // at five, which also ends the loop when something keeps queuing.
        for (int round = 0; round < 5; ++round) {
            testDispatcher().drain();
            collect();
        }
    }
    // Every answer the page received so far, in order; with an id, only that id's.
    std::vector<PageAnswer> answers(const std::optional<std::string>& callbackId = std::nullopt)
    {
        settle();
        std::vector<PageAnswer> selected;
        for (const auto& answer : m_answers) {
            if (!callbackId || answer.callbackId == *callbackId)
                selected.push_back(answer);
        }
        return selected;
    }
    // The event types ("loadstart", ...) the id received, in order.
    std::vector<std::string> eventTypes(const std::string& callbackId)
    {
        std::vector<std::string> types;
        for (const auto& answer : answers(callbackId)) {
            // Answers whose message is not an object with a "type", such as a plain string, are no
            // events and are skipped.
            if (answer.message.is_object() && answer.message.contains("type"))
                types.push_back(answer.message["type"].get<std::string>());
        }
        return types;
    }
    void forgetAnswers()
    {
        // Settling first brings in answers still under way, so they are forgotten too and do not
        // show up in the next check.
        settle();
        m_answers.clear();
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<FakeBrowserPresenter> presenter;
    RecordingURLOpener opener;

private:
    void collect()
    {
        for (auto& answer : takePageAnswers(host->engine()))
            m_answers.push_back(std::move(answer));
    }

    std::vector<PageAnswer> m_answers;
};

} // namespace tsr::testing
