#pragma once

#include "base/Value.h"

#include <optional>
#include <string>

namespace tsr::testing {

// One result the page would receive, read back out of the callback script the command
// delegate wrote: "tessara.require('tessara/exec').nativeCallback('<id>',<status>,<message
// as JSON>,<keep callback>, 1)". Plugin tests compare these instead of script texts.
struct PageAnswer {
    std::string callbackId;
    int status = -1;
    Value message;
    bool keepCallback = false;
};

// Nothing when the script is no callback.
std::optional<PageAnswer> parseCallbackScript(const std::string& script);

} // namespace tsr::testing
