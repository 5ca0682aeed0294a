/*
 * Collects the answer to one scheme request in memory: responses, body bytes, finishes and an
 * error. Calls are accepted in whatever order they come, with no check of the sequence, so a test
 * has to assert the order and counts it cares about.
 */
#pragma once

#include "core/TSRSchemeTask.h"

#include <vector>

namespace tsr::testing {

// A scheme request that records its answer.
class FakeSchemeTask final : public TSRSchemeTask {
public:
    struct Response {
        int status;
        std::string contentType;
        std::map<std::string, std::string> headers;
        std::optional<std::uint64_t> expectedLength;
    };

    explicit FakeSchemeTask(Url url) : m_url(std::move(url)) { }

    const Url& requestURL() const override { return m_url; }
    // Each header is reported as absent, so a handler takes its path for a missing header.
    std::optional<std::string> requestHeader(const std::string&) const override { return std::nullopt; }
    void didReceiveResponse(int status, const std::string& contentType, const std::map<std::string, std::string>& headers,
        std::optional<std::uint64_t> expectedLength) override
    {
        m_responses.push_back({ status, contentType, headers, expectedLength });
    }
    void didReceiveData(const std::uint8_t* data, std::size_t size) override
    {
        // Chunks are joined while the calls are counted apart: chunks of 3 and 2 bytes give a body
        // of 5 and a count of 2.
        m_body.insert(m_body.end(), data, data + size);
        ++m_dataCalls;
    }
    void didFinish() override { ++m_finishCount; }
    // A later error replaces an earlier one, and the finish count stays as it is.
    void didFailWithError(const std::string& message) override { m_error = message; }
    bool isStopped() const override { return m_stopped; }

    // Only raises the flag; whatever arrives afterwards is still recorded, so a test can see it.
    void stop() { m_stopped = true; }
    const std::vector<Response>& responses() const { return m_responses; }
    std::string bodyText() const { return std::string(m_body.begin(), m_body.end()); }
    const std::vector<std::uint8_t>& body() const { return m_body; }
    int dataCalls() const { return m_dataCalls; }
    int finishCount() const { return m_finishCount; }
    const std::optional<std::string>& error() const { return m_error; }

private:
    Url m_url;
    std::vector<Response> m_responses;
    std::vector<std::uint8_t> m_body;
    int m_dataCalls = 0;
    int m_finishCount = 0;
    std::optional<std::string> m_error;
    bool m_stopped = false;
};

} // namespace tsr::testing
