// config.xml text through both readers of the file: the configuration parser and the
// navigation filter, then every typed read of every preference found and the filter's
// decision on a few URLs.
#include "base/Log.h"
#include "base/Url.h"
#include "core/TSRConfigParser.h"
#include "core/TSRIntentAndNavigationFilter.h"
#include "core/TSRXmlParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tsr;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every missing boolean and every parse error logs a line; keep the output readable.
    setLogSink([](std::string_view) { });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    TSRConfigParser parser;
    bool parsed = parseXml(text, parser);
    if (parsed == parser.parseError().has_value())
        __builtin_trap();

    const TSRPreferences& settings = parser.settings();
    for (const auto& [key, value] : settings.values().items()) {
        if (settings.tessaraSettingForKey(key) == nullptr)
            __builtin_trap();
        settings.tessaraBoolSettingForKey(key, true);
        settings.tessaraFloatSettingForKey(key, 1.0);
        settings.stringForKey(key);
    }
    for (const auto& name : parser.startupPluginNames()) {
        if (name != toLower(name))
            __builtin_trap();
    }

    auto filter = std::make_shared<TSRIntentAndNavigationFilter>(std::weak_ptr<TSRWebViewEngineProtocol>());
    parseXml(text, *filter);
    for (const char* target : { "file:///www/index.html", "https://example.com/a/b?c", "tel:+123", "app://localhost/" }) {
        if (auto url = Url::parse(target))
            filter->filterUrl(*url);
    }
    return 0;
}
