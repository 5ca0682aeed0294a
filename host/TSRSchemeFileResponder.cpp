/*
 * Loads a file, works out its content type and byte range, and feeds the result to a scheme task
 * as one response, at most one block of data and a finish. The handler first turns a URL path into
 * a file path with the path helpers, then calls answer, which reads the file through FileContents
 * and consults parseRange only when the caller honours ranges. No state outlives a call. The file
 * is loaded before the task is checked for having been stopped, and a stopped task gets no calls
 * at all.
 */
#include "host/TSRSchemeFileResponder.h"

#include "base/Log.h"
#include "base/MimeType.h"
#include "base/Owned.h"
#include "base/Text.h"
#include "base/Value.h"
#include "core/TSRPreferences.h"
#include "core/TSRSchemeTask.h"

#include <array>
#include <charconv>
#include <fstream>
#include <gio/gio.h>
#include <iterator>
#include <optional>

namespace tsr {

namespace {

// A file's bytes, either mapped (media, so large files are paged in by the kernel rather
// than copied through a buffer first) or read into memory.
class FileContents {
public:
    // Gives nothing for an empty path, a missing file or a directory, which answer turns into a
    // 404; a handler can therefore pass the web folder itself to say "not found". The error_code
    // overload keeps a failed lookup from throwing.
    static std::optional<FileContents> read(const std::filesystem::path& path, bool mapped)
    {
        std::error_code error;
        if (path.empty() || !std::filesystem::is_regular_file(path, error))
            return std::nullopt;
        FileContents contents;
        if (mapped) {
            contents.m_mapped.reset(g_mapped_file_new(path.c_str(), FALSE, nullptr));
            // An empty file maps to no data; it is then read normally, like any failure.
            if (contents.m_mapped && g_mapped_file_get_length(contents.m_mapped.get()) > 0)
                return contents;
            contents.m_mapped.reset();
        }
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return std::nullopt;
        contents.m_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            return std::nullopt;
        return contents;
    }

    const std::uint8_t* data() const
    {
        if (m_mapped)
            return reinterpret_cast<const std::uint8_t*>(g_mapped_file_get_contents(m_mapped.get()));
        return m_bytes.data();
    }
    std::size_t size() const { return m_mapped ? g_mapped_file_get_length(m_mapped.get()) : m_bytes.size(); }

private:
    // When m_mapped is set it holds the bytes and m_bytes is empty; otherwise m_bytes holds them.
    // data() and size() must test the same member, or the pointer and the length would belong to
    // different buffers.
    GMappedFilePtr m_mapped;
    Bytes m_bytes;
};

// Accepts only digits with optional blanks around them. The end check rejects trailing text such
// as "12x", and a value too large for 64 bits is an error, not a wrapped number.
std::optional<std::uint64_t> parseNumber(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> TSRSchemeFileResponder::absoluteFilePath(const std::string& path)
{
    if (path.rfind(kAbsoluteFilePrefix, 0) != 0)
        return std::nullopt;
    std::string absolute = path;
    const std::string_view prefix = kAbsoluteFilePrefix;
    // The search resumes at the erased position, so prefixes that follow each other all go:
    // "/_app_file_/_app_file_/tmp/a.png" becomes "/tmp/a.png". The prefix has no closing slash,
    // which leaves the result absolute.
    for (auto at = absolute.find(prefix); at != std::string::npos; at = absolute.find(prefix, at))
        absolute.erase(at, prefix.size());
    return absolute;
}

bool TSRSchemeFileResponder::isRefusedPath(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return true;
    // The loop runs while start equals the size too, so the segment after the last slash is
    // checked as well. "/a/.." is refused, while "/a/..b" passes because only a whole ".." segment
    // counts.
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

std::string TSRSchemeFileResponder::getMimeType(const std::string& extension)
{
    if (extension.empty())
        return "text/html";
    // The lookup works on a path, so the extension is given a made-up file name.
    return mime::preferredMimeTypeForPath("file." + extension).value_or("application/octet-stream");
}

bool TSRSchemeFileResponder::isMediaExtension(const std::string& extension)
{
    static const std::array<std::string_view, 11> media { "m4v", "mov", "mp4", "aac", "ac3", "aiff", "au", "flac",
        "m4a", "mp3", "wav" };
    const std::string lower = toLower(extension);
    for (auto entry : media) {
        if (lower == entry)
            return true;
    }
    return false;
}

// Writes range only when it returns Satisfiable. With a size of 1000, "bytes=-200" gives 800 to
// 999, "bytes=500-2000" is cut to 500 to 999, "bytes=1000-" is Unsatisfiable, and "bytes=5-2" is
// None, which makes answer send the whole file.
TSRSchemeFileResponder::RangeParse TSRSchemeFileResponder::parseRange(const std::string& header, std::uint64_t size, ByteRange& range)
{
    std::string_view text = trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (text.size() < unit.size() || toLower(text.substr(0, unit.size())) != unit)
        return RangeParse::None;
    text.remove_prefix(unit.size());
    // Several ranges would need a multipart answer; the whole file is an allowed answer to
    // them, as it is to a header that cannot be parsed.
    if (text.find(',') != std::string_view::npos)
        return RangeParse::None;
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return RangeParse::None;
    const std::string_view firstText = trimmed(text.substr(0, dash));
    const std::string_view lastText = trimmed(text.substr(dash + 1));
    if (firstText.empty()) {
        auto suffix = parseNumber(lastText);
        if (!suffix)
            return RangeParse::None;
        // Ruling out an empty file here keeps size - 1 below from wrapping around.
        if (*suffix == 0 || size == 0)
            return RangeParse::Unsatisfiable;
        range.first = *suffix >= size ? 0 : size - *suffix;
        range.last = size - 1;
        return RangeParse::Satisfiable;
    }
    auto first = parseNumber(firstText);
    if (!first)
        return RangeParse::None;
    std::optional<std::uint64_t> last;
    if (!lastText.empty()) {
        last = parseNumber(lastText);
        if (!last || *last < *first)
            return RangeParse::None;
    }
    // This also catches every range over an empty file, since first is at least 0, so size - 1
    // cannot wrap here either.
    if (*first >= size)
        return RangeParse::Unsatisfiable;
    range.first = *first;
    range.last = last ? std::min(*last, size - 1) : size - 1;
    return RangeParse::Satisfiable;
}

void TSRSchemeFileResponder::answer(const std::shared_ptr<TSRSchemeTask>& task, const std::filesystem::path& file,
    const std::string& extension, Ranges ranges)
{
    const bool media = isMediaExtension(extension);
    auto contents = FileContents::read(file, media);
    const std::string mimeType = getMimeType(extension);
    if (task->isStopped())
        return;

    // A media player asks for parts of the file with "Range"; WebKitGTK's player cannot
    // play from whole-file answers to those, so where ranges are honoured they get the part
    // asked for. Requests without the header still get the whole file.
    const auto rangeHeader
        = contents && ranges == Ranges::Honoured ? task->requestHeader("Range") : std::nullopt;
    ByteRange range;
    const RangeParse rangeParse
        = rangeHeader ? parseRange(*rangeHeader, contents->size(), range) : RangeParse::None;
    if (rangeParse == RangeParse::Satisfiable) {
        // Both ends are inclusive: bytes 0 to 99 are 100 bytes.
        const std::uint64_t length = range.last - range.first + 1;
        task->didReceiveResponse(206, mimeType,
            { { "Content-Type", mimeType }, { "Cache-Control", "no-cache" }, { "Accept-Ranges", "bytes" },
                { "Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, contents->size()) },
                { "Content-Length", std::to_string(length) } },
            length);
        task->didReceiveData(contents->data() + range.first, static_cast<std::size_t>(length));
        task->didFinish();
        return;
    }
    if (rangeParse == RangeParse::Unsatisfiable) {
        task->didReceiveResponse(416, mimeType,
            { { "Content-Type", mimeType }, { "Cache-Control", "no-cache" },
                { "Content-Range", fmt::format("bytes */{}", contents->size()) } },
            0);
        task->didFinish();
        return;
    }

    // An unreadable media file takes the other branch, so it gets the 404 and not a plain
    // response.
    if (contents && media) {
        task->didReceiveResponse(0, mimeType, {}, contents->size());
    } else {
        task->didReceiveResponse(contents ? 200 : 404, mimeType,
            { { "Content-Type", mimeType }, { "Cache-Control", "no-cache" } },
            contents ? std::optional<std::uint64_t>(contents->size()) : std::nullopt);
    }
    // An empty file still gets its response and the finish, without a data call.
    if (contents && contents->size() > 0)
        task->didReceiveData(contents->data(), contents->size());
    task->didFinish();
}


} // namespace tsr
