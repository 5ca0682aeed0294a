#pragma once

#include "base/Value.h"

#include <jsc/jsc.h>

namespace tsr::gtk {

// A value from the page as JSON would carry it: strings, numbers, booleans, arrays and
// plain objects are read directly (no JSON text in between, so large strings are copied
// once); ArrayBuffers and typed arrays become byte buffers; undefined and null become null;
// objects with their own JSON form (dates) go through the engine's JSON writer. Values JSON
// cannot carry (functions, cycles) become null.
Value valueFromJavaScript(JSCValue* value);

} // namespace tsr::gtk
