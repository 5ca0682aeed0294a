// Allow-list entries and a URL: every line but the last is an entry, the last line is the
// URL. Besides not crashing, the list must keep a few promises that hold for any input.
#include "base/Log.h"
#include "base/Url.h"
#include "core/TSRAllowList.h"
#include "core/TSRAllowListPattern.h"
#include "core/TSRIntentAndNavigationFilter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace tsr;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setLogSink([](std::string_view) { });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string_view urlText = lines.back();
    lines.pop_back();

    TSRAllowList list;
    bool sawStar = false;
    for (std::string_view entry : lines) {
        list.addAllowListEntry(entry);
        sawStar = sawStar || entry == "*";
        TSRAllowList::isIPv4Address(entry);

        // An escaped text matches itself literally, whatever bytes it holds.
        auto literal = TSRAllowListRegex::compile(TSRAllowListPattern::regexFromPattern(entry, false), {});
        if (!literal || !literal->matchesAtStart(entry))
            __builtin_trap();
        auto wildcard = TSRAllowListRegex::compile(TSRAllowListPattern::regexFromPattern(entry, true), {});
        if (!wildcard)
            __builtin_trap();
    }
    if (sawStar != !list.allowList().has_value())
        __builtin_trap();

    auto url = Url::parse(urlText);
    if (!url)
        return 0;
    bool quiet = list.URLIsAllowed(*url, false);
    bool logged = list.URLIsAllowed(*url, true);
    if (quiet != logged || (sawStar && !quiet))
        __builtin_trap();
    list.errorStringForURL(*url);

    TSRAllowList empty;
    auto value = TSRIntentAndNavigationFilter::filterUrl(*url, list, empty);
    if ((value == TSRIntentAndNavigationFilterValueIntentAllowed) != quiet)
        __builtin_trap();
    return 0;
}
