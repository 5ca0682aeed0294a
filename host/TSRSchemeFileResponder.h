#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tsr {

class TSRSchemeTask;

// Answers a scheme task with a file, the way both scheme handlers serve the web application:
// the content type comes from the URL's extension, media files get a plain response that
// gives their length and are read mapped, everything else an HTTP response that forbids
// caching, and a file that cannot be read is a 404 with an empty body.
class TSRSchemeFileResponder {
public:
    // A URL path that starts with this prefix names the native file at the absolute path
    // that follows it.
    static constexpr const char* kAbsoluteFilePrefix = "/_app_file_";
    // The native file of such a path: the path with every occurrence of the prefix removed.
    // Nothing for a path without the prefix.
    static std::optional<std::string> absoluteFilePath(const std::string& path);

    // Whether a request's path (decoded, as Url::path gives it) names no file at all: it has
    // a ".." segment, however the URL spelled it ("..%2F", "%2e%2e"), or a NUL byte. Both
    // engines' handlers ask this before they look for a file.
    static bool isRefusedPath(std::string_view path);

    // "text/html" without an extension, "application/octet-stream" when the type is unknown.
    static std::string getMimeType(const std::string& extension);
    // m4v, mov, mp4, aac, ac3, aiff, au, flac, m4a, mp3 and wav, in any case.
    static bool isMediaExtension(const std::string& extension);

    // A byte range of a "Range" request header ("bytes=first-last", "bytes=first-" or
    // "bytes=-suffix") over a file of the given size: first and last byte, inclusive.
    struct ByteRange {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    enum class RangeParse { None, Satisfiable, Unsatisfiable };
    static RangeParse parseRange(const std::string& header, std::uint64_t size, ByteRange& range);

    enum class Ranges { Ignored, Honoured };
    // Sends the response, the data and the end of the task. The extension is the request
    // URL's, which may differ from the file's (an index page answered for a route). With
    // ranges honoured, a single satisfiable "Range" gets 206 with the part asked for and one
    // past the end 416.
    static void answer(const std::shared_ptr<TSRSchemeTask>& task, const std::filesystem::path& file,
        const std::string& extension, Ranges ranges);
};

} // namespace tsr
