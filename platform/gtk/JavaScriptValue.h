#pragma once

#include "base/Value.h"

#include <jsc/jsc.h>

namespace tsr::gtk {

// A value from the page as JSON would carry it: strings, numbers, booleans, arrays and
// plain objects are read directly (no JSON text in between, so large strings are copied
// once); ArrayBuffers and typed arrays become byte buffers (script message bodies never
// hold any: the web view hands them over as empty objects); undefined and null become null;
// objects with their own JSON form (dates) go through the engine's JSON writer. Values JSON
// cannot carry (functions, cycles) become null.
Value valueFromJavaScript(JSCValue* value);

// A script message: read as valueFromJavaScript does, except that array-buffer objects among
// the arguments of a command array ([callbackId, service, action, [arguments...]]) arrive
// as byte buffers, decoded from their Base64 text while it is read from the page in pieces.
// A large payload is therefore never held here as text. An object whose text is not strict
// Base64 is read as it is.
Value messageFromJavaScript(JSCValue* value);

} // namespace tsr::gtk
