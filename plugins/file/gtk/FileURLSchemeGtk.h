#pragma once

namespace tsr::gtk {

// Makes the file plugin's start register the "tsrfile" scheme with the process's web
// context, so every web view sends those requests to the file plugin's URL protocol.
void installFileURLScheme();

} // namespace tsr::gtk
