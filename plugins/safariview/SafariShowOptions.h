#pragma once

#include "base/Result.h"
#include "base/Url.h"
#include "base/Value.h"

#include <optional>
#include <string>

namespace tsr {

enum class SafariTransition { CoverVertical, PartialCurl, CrossDissolve, FlipHorizontal };

// What `show` asks for, read from its options dictionary.
struct SafariShowOptions {
    Url url;
    bool hidden = false;
    bool animated = false;
    SafariTransition transition = SafariTransition::CoverVertical;
    bool enterReaderModeIfAvailable = false;
    // The colour texts that end up applied (see read()).
    std::optional<std::string> controlTintColor;
    std::optional<std::string> barColor;

    // The options of a `show`, or the page's error text: "url can't be empty" (no `url`
    // text, or empty text), "url must start with http or https" (any other scheme, in any
    // case), "bad url" (not a URL with a host). Flags count only when they equal true (a
    // boolean true or the number 1). The control tint is `controlTintColor`, or the older
    // `tintColor` when neither `controlTintColor` nor `barColor` is given.
    static Result<SafariShowOptions> read(const Value& options);
};

} // namespace tsr
