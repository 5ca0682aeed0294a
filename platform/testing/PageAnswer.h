#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace tsr::testing {

class FakeWebViewEngine;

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

// The results among the scripts the fake engine has been handed since the last call, oldest
// first. The scripts are cleared and each evaluation is answered as the page would answer a
// callback (null), so the delegate's pipeline goes on.
std::vector<PageAnswer> takePageAnswers(FakeWebViewEngine& engine);

} // namespace tsr::testing
