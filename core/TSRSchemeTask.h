#pragma once

#include "base/Url.h"
#include "base/Value.h"

#include <map>
#include <optional>
#include <string>

namespace tsr {

// One request of a custom URL scheme that the web view asks the application to answer.
// The answer is a response, then data, then finish (or a failure). Main thread only.
class TSRSchemeTask {
public:
    virtual ~TSRSchemeTask() = default;

    virtual const Url& requestURL() const = 0;
    virtual std::string httpMethod() const { return "GET"; }
    virtual std::optional<std::string> requestHeader(const std::string& name) const = 0;

    // status 0 means a plain (non-HTTP) response carrying only type and length.
    virtual void didReceiveResponse(int status, const std::string& contentType,
        const std::map<std::string, std::string>& headers, std::optional<std::uint64_t> expectedLength) = 0;
    virtual void didReceiveData(const std::uint8_t* data, std::size_t size) = 0;
    virtual void didFinish() = 0;
    virtual void didFailWithError(const std::string& message) = 0;
    // True once the web view has stopped the task; answers are then dropped.
    virtual bool isStopped() const = 0;
};

} // namespace tsr
