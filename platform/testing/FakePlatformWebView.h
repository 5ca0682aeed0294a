#pragma once

#include "platform/PlatformWebView.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::testing {

// A web view without a page: it records what the host asks of it and lets a test play the
// page's part (messages, navigations, load events, dialogs, scheme requests).
class FakePlatformWebView final : public PlatformWebView {
public:
    struct Evaluation {
        std::string script;
        TSRJavaScriptCompletion completion;
    };
    struct FileLoad {
        Url url;
        Url readAccessURL;
    };

    explicit FakePlatformWebView(PlatformWebViewConfiguration configuration = {});

    void setDelegate(PlatformWebViewDelegate* delegate) override { m_delegate = delegate; }
    void loadRequest(const TSRURLRequest& request) override;
    void loadFileURL(const Url& url, const Url& readAccessURL) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override;
    std::optional<Url> url() const override { return m_url; }
    std::optional<std::string> title() const override { return m_title; }
    void reload() override { ++m_reloads; }
    void setMinimumFontSize(double points) override { m_minimumFontSize = points; }
    void setAllowsBackForwardNavigationGestures(bool allow) override { m_backForwardGestures = allow; }
    void setCustomUserAgent(const std::string& userAgent) override { m_customUserAgent = userAgent; }
    std::string userAgent() const override { return m_customUserAgent.value_or("FakeWebView"); }
    void setInspectable(bool inspectable) override { m_inspectable = inspectable; }
    void setBackgroundColor(std::uint32_t rgba) override { m_backgroundColor = rgba; }
    void setHidden(bool hidden) override { m_hidden = hidden; }
    bool isHidden() const override { return m_hidden; }
    void focus() override { ++m_focusCount; }
    bool installLongPressSuppressor(std::chrono::milliseconds minimumDuration, double allowableMovement) override;
    std::unique_ptr<PlatformWebView> createRelatedWebView() override;
    void snapshot(const std::filesystem::path& pngFile, std::function<void(bool ok)> completion) override;
    void* nativeHandle() const override { return const_cast<int*>(&m_identity); }
    void sendByteChannelToken(const std::string& documentId, const std::string& token) override;
    void sendBytesToPage(const std::string& token, const std::string& id, MemoryFile file) override;

    // What the byte path sent to the page.
    struct SentToken {
        std::string documentId;
        std::string token;
    };
    struct SentBytes {
        std::string token;
        std::string id;
        MemoryFile file;
    };
    const std::vector<SentToken>& sentTokens() const { return m_sentTokens; }
    std::vector<SentBytes>& sentBytes() { return m_sentBytes; }

    // What the host did.
    const PlatformWebViewConfiguration& configuration() const { return m_configuration; }
    PlatformWebViewDelegate* delegate() const { return m_delegate; }
    const std::vector<TSRURLRequest>& loadedRequests() const { return m_requests; }
    const std::vector<FileLoad>& loadedFiles() const { return m_files; }
    const std::vector<std::string>& loadedHTML() const { return m_html; }
    std::vector<std::string> scripts() const;
    int reloads() const { return m_reloads; }
    double minimumFontSize() const { return m_minimumFontSize; }
    bool backForwardGestures() const { return m_backForwardGestures; }
    const std::optional<std::string>& customUserAgent() const { return m_customUserAgent; }
    std::optional<bool> inspectable() const { return m_inspectable; }
    std::optional<std::uint32_t> backgroundColor() const { return m_backgroundColor; }
    int focusCount() const { return m_focusCount; }
    std::optional<std::chrono::milliseconds> longPressDuration() const { return m_longPressDuration; }

    // What the page does.
    void setURL(std::optional<Url> url) { m_url = std::move(url); }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    void setLongPressSupported(bool supported) { m_longPressSupported = supported; }
    // Answers the oldest unanswered evaluation; false when none is waiting.
    bool answerNext(const TSRJavaScriptResult& result);
    std::size_t pendingEvaluations() const { return m_pending.size(); }
    void postMessage(const std::string& handlerName, const Value& body);
    // As the real web view decides: with the frame known, the delegate's decision. With it
    // unknown, the delegate is first asked whether the frame matters; when it does, a
    // navigation without a user gesture gets the answer for a frame inside the page, one
    // with a gesture is decided as the page's own.
    bool navigate(const PlatformNavigationAction& action);
    void startNavigation();
    // Commits a new document at the URL.
    void commitNavigation(const Url& url);
    void requestByteChannel(const std::string& documentId, const std::string& origin);
    void sendPageBytes(const std::string& token, const std::string& id, MemoryFile file);
    void finishNavigation();
    void failNavigation(const std::string& message, bool provisional = true);
    void terminateWebContentProcess();

private:
    PlatformWebViewConfiguration m_configuration;
    PlatformWebViewDelegate* m_delegate = nullptr;
    int m_identity = 0;
    std::vector<TSRURLRequest> m_requests;
    std::vector<FileLoad> m_files;
    std::vector<std::string> m_html;
    std::vector<std::string> m_scripts;
    std::deque<Evaluation> m_pending;
    std::optional<Url> m_url;
    std::optional<std::string> m_title;
    int m_reloads = 0;
    double m_minimumFontSize = -1;
    bool m_backForwardGestures = false;
    std::optional<std::string> m_customUserAgent;
    std::optional<bool> m_inspectable;
    std::optional<std::uint32_t> m_backgroundColor;
    bool m_hidden = false;
    int m_focusCount = 0;
    bool m_longPressSupported = true;
    std::optional<std::chrono::milliseconds> m_longPressDuration;
    std::vector<SentToken> m_sentTokens;
    std::vector<SentBytes> m_sentBytes;
};

} // namespace tsr::testing
