/*
 * Turns clicks, text and key chords into XTest events on one display connection, held from
 * construction to destruction. Text and chords both go through tap(), which presses and releases
 * one key by its keycode in the current keyboard map. Xlib queues requests, so events are flushed,
 * and a short pause gives the receiving program time to react. ready() must be true before any
 * other call.
 */
#include "xtest_input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QStringList>
#include <thread>

namespace quorvex::demo {

XTestInput::XTestInput() : display_(XOpenDisplay(nullptr)) {}

XTestInput::~XTestInput() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void XTestInput::pause() const { std::this_thread::sleep_for(keyGap_); }

void XTestInput::click(int x, int y, int button) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
  pause();
  // The pointer has to arrive first: a button event carries no position and lands where the
  // pointer is.
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XFlush(display_);
  pause();
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XFlush(display_);
}

bool XTestInput::tap(unsigned long keysym, bool shift) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) return false;
  const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
  XFlush(display_);
  pause();
  return true;
}

bool XTestInput::type(const QString& text) {
  for (const QChar c : text) {
    const unsigned long keysym = c == QLatin1Char('\n') ? XK_Return : c.unicode();
    // Printable ASCII codes equal their keysyms, so no table is needed. A refusal stops midway:
    // the characters before it have already been typed.
    if (keysym != XK_Return && (keysym < 0x20 || keysym > 0x7e)) return false;
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) return false;
    // Level 0 is the key's unshifted symbol. 'A' (0x41) sits on a key whose level 0 is 'a' (0x61),
    // so it needs Shift; 'a' matches and goes without.
    const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
    if (!tap(keysym, shift)) return false;
  }
  return true;
}

bool XTestInput::key(const QString& chord) {
  QStringList parts = chord.split(QLatin1Char('+'));
  const QString name = parts.takeLast();
  const KeySym keysym = XStringToKeysym(name.toLatin1().constData());
  if (keysym == NoSymbol || XKeysymToKeycode(display_, keysym) == 0) return false;
  QList<KeyCode> held;
  for (const QString& modifier : parts) {
    const KeySym modifierSym = modifier == QStringLiteral("ctrl")    ? XK_Control_L
                               : modifier == QStringLiteral("shift") ? XK_Shift_L
                               : modifier == QStringLiteral("alt")   ? XK_Alt_L
                                                                     : NoSymbol;
    // Modifiers are all checked before the first is pressed, so a refused chord leaves no key held
    // down.
    if (modifierSym == NoSymbol) return false;
    held.append(XKeysymToKeycode(display_, modifierSym));
  }
  for (KeyCode code : held) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  tap(keysym, false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  XFlush(display_);
  return true;
}

}  // namespace quorvex::demo
