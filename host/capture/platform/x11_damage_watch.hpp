#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <memory>

#include "host/capture/dirty_region.hpp"

namespace quorvex::host {

// What changed on the screen, from the server's own reports: XDamage for the picture, XFixes
// cursor notifications for the pointer's shape and XInput 2 raw motion for its moves. Without
// XDamage there is nothing to watch and the capture polls instead.
class X11DamageWatch {
 public:
  // Nothing when the server has no XDamage.
  static std::unique_ptr<X11DamageWatch> create(Display* display, bool watchCursor);
  ~X11DamageWatch();
  X11DamageWatch(const X11DamageWatch&) = delete;
  X11DamageWatch& operator=(const X11DamageWatch&) = delete;

  // Takes one event the connection delivered; others' events are ignored.
  void handleEvent(const XEvent& event);
  bool screenChanged() const { return screenChanged_; }
  bool cursorChanged() const { return cursorChanged_; }
  // The damage since the last call, in root coordinates; clears it.
  DirtyRegion takeScreenChanges();
  bool takeCursorChange();

 private:
  X11DamageWatch(Display* display, Damage damage, int damageEventBase);

  Display* display_;
  Damage damage_;
  int damageEventBase_;
  int fixesEventBase_ = -1;
  int inputOpcode_ = -1;
  XserverRegion parts_ = 0;
  bool screenChanged_ = true;  // the first frame is the whole screen
  bool cursorChanged_ = true;
};

}  // namespace quorvex::host
