/*
 * Plays the part of a web view's scheme request, so a handler can be run with no web view behind
 * it. The test supplies a URL and request headers, and the handler reads them and answers through
 * the callbacks, which just count calls and store what they are given. The order of the callbacks
 * is not kept, so a test can check totals and final values but not sequence.
 */
#pragma once

#include "base/Url.h"
#include "core/TSRSchemeTask.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tsr::testing {

// A scheme request with request headers that records its answer.
class RecordingSchemeTask final : public TSRSchemeTask {
public:
    // The URL must parse, because the result is dereferenced without a check.
    RecordingSchemeTask(const std::string& url, std::map<std::string, std::string> headers = {})
        : m_url(*Url::parse(url))
        , m_requestHeaders(std::move(headers))
    {
    }

    const Url& requestURL() const override { return m_url; }
    std::optional<std::string> requestHeader(const std::string& name) const override
    {
        auto found = m_requestHeaders.find(name);
        return found == m_requestHeaders.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void didReceiveResponse(int status, const std::string& contentType, const std::map<std::string, std::string>& headers,
        std::optional<std::uint64_t> expectedLength) override
    {
        ++responses;
        this->status = status;
        this->contentType = contentType;
        this->headers = headers;
        this->expectedLength = expectedLength;
    }
    // Appends, so an answer delivered in several pieces ends up as one body.
    void didReceiveData(const std::uint8_t* data, std::size_t size) override { body.append(data, data + size); }
    void didFinish() override { ++finishes; }
    void didFailWithError(const std::string&) override { ++failures; }
    bool isStopped() const override { return false; }

    int responses = 0;
    int finishes = 0;
    int failures = 0;
    // Starts at -1 because 0 is a status that media answers really carry.
    int status = -1;
    std::string contentType;
    std::map<std::string, std::string> headers;
    std::optional<std::uint64_t> expectedLength;
    std::string body;

private:
    Url m_url;
    std::map<std::string, std::string> m_requestHeaders;
};

} // namespace tsr::testing
