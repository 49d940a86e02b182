/*
 * Sets up Xlib's threading and a counting error handler exactly once, even when several threads
 * call at the same moment.
 */
#include "x11_error_trap.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace quorvex::host {
namespace {

std::atomic<unsigned long> trappedErrors{0};

int countError(Display*, XErrorEvent*) {
  ++trappedErrors;
  return 0;
}

}  // namespace

void installX11ErrorTrap() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // Xlib expects this ahead of its other calls.
    XInitThreads();
    XSetErrorHandler(countError);
  });
}

}  // namespace quorvex::host
