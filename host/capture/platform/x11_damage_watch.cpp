/*
 * Turns X server notifications into two flags, screen changed and cursor changed, and fetches the
 * damaged rectangles on request. The owner of the connection reads the events and passes them in;
 * the flags then stay up until the matching take call lowers them. Both start raised, so the first
 * round counts as a change.
 */
#include "host/capture/platform/x11_damage_watch.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

namespace quorvex::host {

// Also returns nothing when XFixes is absent. Missing XInput 2 is tolerated: pointer shape changes
// are still reported, but moves are not.
std::unique_ptr<X11DamageWatch> X11DamageWatch::create(Display* display, bool watchCursor) {
  int damageEventBase = 0, damageErrorBase = 0;
  if (!XDamageQueryExtension(display, &damageEventBase, &damageErrorBase)) return nullptr;
  int major = 1, minor = 1;
  if (!XDamageQueryVersion(display, &major, &minor)) return nullptr;
  const Window root = DefaultRootWindow(display);
  // One notification when the damage becomes non-empty; the rectangles are fetched per frame.
  const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  if (damage == 0) return nullptr;
  std::unique_ptr<X11DamageWatch> watch(new X11DamageWatch(display, damage, damageEventBase));

  int fixesEventBase = 0, fixesErrorBase = 0;
  if (XFixesQueryExtension(display, &fixesEventBase, &fixesErrorBase)) {
    watch->parts_ = XFixesCreateRegion(display, nullptr, 0);
    if (watchCursor) {
      watch->fixesEventBase_ = fixesEventBase;
      XFixesSelectCursorInput(display, root, XFixesDisplayCursorNotifyMask);
    }
  }
  int opcode = 0, event = 0, error = 0;
  int inputMajor = 2, inputMinor = 0;
  // The opcode is stored only once the selection succeeds; otherwise it stays -1, which no
  // extension event matches.
  if (watchCursor && XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
      XIQueryVersion(display, &inputMajor, &inputMinor) == Success) {
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    if (XISelectEvents(display, root, &mask, 1) == Success) watch->inputOpcode_ = opcode;
  }
  // Returning here destroys `watch`, which gives the damage object back to the server.
  if (watch->parts_ == 0) return nullptr;  // XDamage without XFixes regions cannot say where
  // Waits until the server has handled the requests above, and keeps events already queued.
  XSync(display, False);
  return watch;
}

X11DamageWatch::X11DamageWatch(Display* display, Damage damage, int damageEventBase)
    : display_(display), damage_(damage), damageEventBase_(damageEventBase) {}

// The connection is borrowed, so it must still be open when the watch goes.
X11DamageWatch::~X11DamageWatch() {
  XDamageDestroy(display_, damage_);
  if (parts_ != 0) XFixesDestroyRegion(display_, parts_);
}

void X11DamageWatch::handleEvent(const XEvent& event) {
  if (event.type == damageEventBase_ + XDamageNotify) {
    screenChanged_ = true;
  } else if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesCursorNotify) {
    cursorChanged_ = true;
  } else if (event.type == GenericEvent && event.xcookie.extension == inputOpcode_) {
    cursorChanged_ = true;  // raw motion: the pointer moved
  }
}

DirtyRegion X11DamageWatch::takeScreenChanges() {
  DirtyRegion changes;
  if (!screenChanged_) return changes;
  screenChanged_ = false;
  // Empties the server's damage into parts_. This must follow each notification: the server
  // reports only the step from empty to non-empty, so without it no further change would be
  // announced.
  XDamageSubtract(display_, damage_, None, parts_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(display_, parts_, &count);
  for (int i = 0; i < count; ++i) changes.add({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects != nullptr) XFree(rects);
  return changes;
}

bool X11DamageWatch::takeCursorChange() {
  const bool changed = cursorChanged_;
  cursorChanged_ = false;
  return changed;
}

}  // namespace quorvex::host
