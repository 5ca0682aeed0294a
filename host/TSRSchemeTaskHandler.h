#pragma once

#include <memory>

namespace tsr {

class TSRSchemeTask;

// Answers the requests of the custom scheme an engine serves its page from.
class TSRSchemeTaskHandler {
public:
    virtual ~TSRSchemeTaskHandler() = default;
    virtual void startURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) = 0;
    virtual void stopURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) = 0;
};

} // namespace tsr
