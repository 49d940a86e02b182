#pragma once

namespace quorvex::host {

// Xlib's default error handler ends the process. The capture and display backends run on
// their own connections and check every call's result instead, so they install, once per
// process, a handler that only counts errors.
void installX11ErrorTrap();

}  // namespace quorvex::host
