#pragma once

#include "core/TSRPlugin.h"

namespace tsr::e2e {

// Lets a test page see this process's resident memory: "reset" starts a new peak and
// answers the resident size now; "peak" answers { peak, resident } in bytes since the last
// reset. The peak is the kernel's high-water mark (VmHWM), reset through clear_refs.
class TSRMemoryProbe : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "TSRMemoryProbe"; }
    const ActionTable& actions() const override;

    void reset(const TSRInvokedUrlCommand& command);
    void peak(const TSRInvokedUrlCommand& command);
};

} // namespace tsr::e2e
