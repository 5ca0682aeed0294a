#pragma once

#include "base/Value.h"

#include <jsc/jsc.h>

namespace tsr::gtk {

// A value from the page as JSON: strings stay strings, undefined and null become null,
// everything else goes through the engine's own JSON writer. Values JSON cannot carry
// (functions, cycles) become null.
Value valueFromJavaScript(JSCValue* value);

} // namespace tsr::gtk
