#pragma once

#include "base/Value.h"

#include <jsc/jsc.h>

namespace tsr::gtk {

// A value from the page as JSON: strings stay strings (copied once), an ArrayBuffer or typed
// array on its own becomes a byte buffer, undefined and null become null, everything else
// goes through the engine's own JSON writer and is read back like all page input
// (readPageJson): a lone surrogate becomes U+FFFD, and values JSON cannot carry (functions,
// cycles) or nested deeper than kMaxJsonDepth become null. A string on its own comes
// through the engine's UTF-8 conversion, which ends it at a NUL or a lone surrogate, so text
// that may hold those travels inside an array (JSON.stringify's output never does: it
// escapes both).
Value valueFromJavaScript(JSCValue* value);

// A script message: read as valueFromJavaScript does, except that array-buffer objects among
// the arguments of a command array ([callbackId, service, action, [arguments...]]) arrive
// as byte buffers, decoded from their Base64 text while it is read from the page in pieces.
// A large payload is therefore never held here as text. An object whose text is not strict
// Base64 is read as it is. Script message bodies never hold real ArrayBuffers: the web view
// hands them over as empty objects.
Value messageFromJavaScript(JSCValue* value);

} // namespace tsr::gtk
