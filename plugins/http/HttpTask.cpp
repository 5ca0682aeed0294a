/*
 * Cancelling marks the task and passes its identifier to the client; a completed or already
 * cancelled task is left alone.
 */
#include "plugins/http/HttpTask.h"

#include "plugins/http/HttpClient.h"

namespace tsr {

HttpTask::HttpTask(std::weak_ptr<HttpClient> client, std::uint64_t identifier)
    : m_client(std::move(client))
    , m_identifier(identifier)
{
}

void HttpTask::cancel()
{
    if (m_completed || m_cancelled)
        return;
    // Set before the client is called, so isCancelled() already answers true during that call, and
    // stays true even when the client is gone.
    m_cancelled = true;
    if (auto client = m_client.lock())
        client->cancel(m_identifier);
}

} // namespace tsr
