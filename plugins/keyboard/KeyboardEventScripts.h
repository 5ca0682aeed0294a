#pragma once

#include <string>
#include <vector>

namespace tsr::keyboard {

// A height as the page receives it: the shortest decimal text that reads back as the same
// number, without an exponent for ordinary heights (336, 291.5).
std::string formatHeight(double height);

// The two scripts that tell the page, in order, that the keyboard shows with the height.
std::vector<std::string> showScripts(double height);
// The two scripts that tell the page, in order, that the keyboard went away.
std::vector<std::string> hideScripts();

} // namespace tsr::keyboard
