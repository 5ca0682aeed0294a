// Property-list text (Info.plist) through the reader, and the result back out as JSON.
#include "base/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tsr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = parsePropertyList(text);
    if (value) {
        // Strings from the file need not be valid UTF-8; serialising must still not throw.
        value->dump(-1, ' ', false, Value::error_handler_t::replace);
    }
    return 0;
}
