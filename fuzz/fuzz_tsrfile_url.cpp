// A "tsrfile" (or any) URL as text. Besides not crashing, parsing and path handling must keep
// the promises the file systems rely on for any input: no full path reaches a native path
// outside its root, and the text conversions round-trip.
#include "base/Log.h"
#include "plugins/file/FilePath.h"
#include "plugins/file/TSRFilesystemURL.h"
#include "plugins/file/TSRLocalFilesystem.h"
#include "base/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tsr;

namespace {

void check(bool promise)
{
    if (!promise)
        std::abort();
}

const TSRLocalFilesystem& confined()
{
    static const TSRLocalFilesystem fileSystem("persistent", "/data/app/Documents");
    return fileSystem;
}

const TSRLocalFilesystem& wholeDisk()
{
    static const TSRLocalFilesystem fileSystem("root", "/");
    return fileSystem;
}

void checkFullPath(const std::string& fullPath)
{
    // A confined file system answers a native path inside its root or nothing.
    if (auto native = confined().filesystemPathForFullPath(fullPath)) {
        check(filepath::isInside(*native, confined().fsRoot()));
        check(native->find("/../") == std::string::npos && !native->ends_with("/.."));
        check(!filepath::climbsAboveRoot(filepath::stripQuery(fullPath)));
    } else {
        check(filepath::climbsAboveRoot(filepath::stripQuery(fullPath)));
    }
    // The whole disk resolves every ".." and always answers an absolute path.
    auto whole = wholeDisk().filesystemPathForFullPath(fullPath);
    check(whole && !whole->empty() && whole->front() == '/');

    // Normalising twice changes nothing, and a confined result never climbs.
    if (auto once = filepath::normalize(fullPath, false)) {
        check(filepath::normalize(*once, false) == once);
        check(!filepath::climbsAboveRoot(*once));
    }
    const auto free = filepath::normalize(fullPath, true);
    check(free && filepath::normalize(*free, true) == free);

    // The URL of a full path names the same full path again.
    const std::string path = filepath::stripQuery(fullPath);
    if (path.size() > 1 && path.front() == '/' && path.back() != '/' && path.find('\0') == std::string::npos) {
        if (auto url = confined().URLforFullPath(path)) {
            check(url->fileSystemName() == std::optional<std::string>("persistent"));
            check(url->fullPath() == path);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setLogSink([](std::string_view) { });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto url = TSRFilesystemURL::fileSystemURLWithString(text);
    if (url.fileSystemName()) {
        check(!url.fileSystemName()->empty());
        check(url.fullPath().has_value());
        (void)url.absoluteURL();
    }
    if (url.fullPath())
        checkFullPath(*url.fullPath());
    // The input as a full path of its own, as "getFile" would join it.
    checkFullPath(filepath::appendComponent("/base", text));

    // Escaping then strict decoding gives the text back; decoding accepts every escape it made.
    const std::string escaped = text::percentEscapeForURL(text);
    auto roundTrip = text::strictPercentDecode(escaped);
    check(roundTrip && *roundTrip == text);
    if (auto decoded = text::strictPercentDecode(text))
        (void)text::isValidUtf8(*decoded);
    return 0;
}
