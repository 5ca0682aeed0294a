#pragma once

#include "core/TSRPlugin.h"

namespace tsr {

// Writes the page's messages to the application's log.
class TSRLogger : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "TSRLogger"; }
    const ActionTable& actions() const override;

    // Arguments: level, message. "LOG" writes the message alone, other levels prefix it.
    void logLevel(const TSRInvokedUrlCommand& command);
};

} // namespace tsr
