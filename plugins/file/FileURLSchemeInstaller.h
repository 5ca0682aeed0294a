#pragma once

namespace tsr {

// Makes the platform's web views send "tsrfile" requests to TSRFilesystemURLProtocol. The
// file plugin runs it at every start, so it must be harmless to run again; without an
// installer (tests) only direct calls reach the protocol.
class FileURLSchemeInstaller {
public:
    virtual ~FileURLSchemeInstaller() = default;
    virtual void install() = 0;
};

} // namespace tsr
