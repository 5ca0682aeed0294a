#pragma once

#include "plugins/http/HttpURLResponse.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace tsr {

class HttpClient;

// One running request, as the plugin tracks it for abort. Lives on the main thread.
class HttpTask {
public:
    HttpTask(std::weak_ptr<HttpClient> client, std::uint64_t identifier);

    std::uint64_t taskIdentifier() const { return m_identifier; }
    // Cancels the transfer; its failure callback then reports a cancelled error. Once the
    // task has been cancelled it completes as cancelled even when its transfer had already
    // finished and its result was on the way.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isCompleted() const { return m_completed; }

    // The response head, set just before the success or failure callback runs.
    const std::optional<HttpURLResponse>& response() const { return m_response; }

    void setResponse(std::optional<HttpURLResponse> response) { m_response = std::move(response); }
    void setTaskIdentifier(std::uint64_t identifier) { m_identifier = identifier; }
    void markCompleted() { m_completed = true; }

private:
    std::weak_ptr<HttpClient> m_client;
    std::uint64_t m_identifier;
    bool m_cancelled = false;
    bool m_completed = false;
    std::optional<HttpURLResponse> m_response;
};

} // namespace tsr
