#pragma once

#include "core/TSRSchemeTask.h"
#include "base/GObjectPtr.h"

#include <vector>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

// One request of a custom scheme. The web view takes the response and its body together,
// so the answer is gathered and handed over when the task finishes.
class GtkSchemeTask final : public TSRSchemeTask {
public:
    explicit GtkSchemeTask(WebKitURISchemeRequest* request);
    ~GtkSchemeTask() override;

    const Url& requestURL() const override { return m_url; }
    std::string httpMethod() const override;
    std::optional<std::string> requestHeader(const std::string& name) const override;

    void didReceiveResponse(int status, const std::string& contentType, const std::map<std::string, std::string>& headers,
        std::optional<std::uint64_t> expectedLength) override;
    void didReceiveData(const std::uint8_t* data, std::size_t size) override;
    void didFinish() override;
    void didFailWithError(const std::string& message) override;
    // WebKitGTK does not tell when it gives up on a request; a task counts as stopped once
    // it has been answered.
    bool isStopped() const override { return m_done; }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
    Url m_url;
    bool m_haveResponse = false;
    bool m_done = false;
    int m_status = 200;
    std::string m_contentType;
    std::map<std::string, std::string> m_headers;
    std::vector<std::uint8_t> m_body;
};

} // namespace tsr::gtk
