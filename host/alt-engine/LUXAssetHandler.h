#pragma once

#include "base/Url.h"
#include "base/Value.h"
#include "host/TSRSchemeFileResponder.h"
#include "host/TSRSchemeTaskHandler.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class TSRSchemeTask;

// Plays the part of a local web server for the alternate engine's page scheme: requests to
// the page origin are answered from files under a base directory (the bundle's web folder
// or a downloaded snapshot), paths without an extension fall back to "/index.html" so a
// single-page application can use its own routes, and "/_app_file_" followed by an
// absolute path names any native file. Every task is answered completely when it starts.
// Main thread only.
class LUXAssetHandler : public TSRSchemeTaskHandler {
public:
    static constexpr const char* kAbsoluteFilePrefix = TSRSchemeFileResponder::kAbsoluteFilePrefix;

    LUXAssetHandler(std::optional<std::string> basePath, std::string scheme);

    void startURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) override;
    void stopURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) override;

    // Serves from another directory from the next request on (a snapshot switch).
    void setAssetPath(std::string path) { m_basePath = std::move(path); }
    const std::optional<std::string>& basePath() const { return m_basePath; }
    const std::string& scheme() const { return m_scheme; }

    // The native file a request URL names; empty when the URL is not of this scheme or its
    // path is refused.
    std::string filePathForURL(const Url& url) const;
    // The lookup behind filePathForURL, whatever the URL's scheme: "/_app_file_" paths name
    // absolute native files, other paths are taken under the base directory, and a path
    // without an extension is the base directory's index page when indexFallback is true
    // and refused otherwise. Paths with a ".." segment once decoded (however they were
    // escaped in the URL) or a NUL byte are refused, so no request climbs out of the base
    // directory.
    static std::optional<std::string> filePathFor(
        const std::optional<std::string>& basePath, const Url& url, bool indexFallback);

    static std::string getMimeType(const std::string& extension) { return TSRSchemeFileResponder::getMimeType(extension); }
    static bool isMediaExtension(const std::string& extension)
    {
        return TSRSchemeFileResponder::isMediaExtension(extension);
    }

    using ByteRange = TSRSchemeFileResponder::ByteRange;
    using RangeParse = TSRSchemeFileResponder::RangeParse;
    static RangeParse parseRange(const std::string& header, std::uint64_t size, ByteRange& range)
    {
        return TSRSchemeFileResponder::parseRange(header, size, range);
    }

private:
    std::optional<std::string> m_basePath;
    std::string m_scheme;
};

} // namespace tsr
