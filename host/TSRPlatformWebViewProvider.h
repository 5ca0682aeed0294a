#pragma once

namespace tsr {

class PlatformWebView;

// Implemented by the web view engines so the host can reach the web view itself (colour,
// visibility, focus) behind the engine protocol.
class TSRPlatformWebViewProvider {
public:
    virtual ~TSRPlatformWebViewProvider() = default;
    virtual PlatformWebView* platformWebView() const = 0;
};

} // namespace tsr
