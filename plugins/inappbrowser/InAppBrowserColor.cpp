/*
 * Splits a packed 32-bit colour into fractional components.
 */
#include "plugins/inappbrowser/InAppBrowserColor.h"

#include "base/Color.h"

#include <cstdint>

namespace tsr::inappbrowser {

RgbColor colorFromHexString(std::string_view text)
{
    const std::uint32_t rgba = rgbaFromHexString(text);
    // The lowest byte is ignored and alpha is fixed at 1; a byte of 0x80 becomes 128/255, about
    // 0.502.
    return RgbColor { ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0, 1.0 };
}

} // namespace tsr::inappbrowser
