/*
 * Acts on the X server over its own connection, so the window under test notices it just as it
 * would any foreign program. The key methods all go through one function that turns evdev codes
 * into X keycodes. Calls that change something finish with XSync, so the server has handled them
 * on return, but the other program may not have read its events yet and tests must still wait for
 * that. The focus window lives from takeFocus to the destructor.
 */
#include "x11_other_client.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <iterator>

namespace quorvex::testing {
namespace {

// X keycodes on servers with evdev keycodes.
constexpr unsigned kEvdevKeycodeOffset = 8;

}  // namespace

OtherX11Client::OtherX11Client() : display_(XOpenDisplay(nullptr)) {}

OtherX11Client::~OtherX11Client() {
  // Zero means takeFocus was never called. The window has to go before the connection that owns
  // it.
  if (window_ != 0) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void OtherX11Client::fake(unsigned evdev, bool down) {
  // For example, KEY_A is 30 in evdev and becomes X keycode 38.
  XTestFakeKeyEvent(display_, evdev + kEvdevKeycodeOffset, down ? True : False, CurrentTime);
  XSync(display_, False);
}

void OtherX11Client::press(unsigned evdev) { fake(evdev, true); }
void OtherX11Client::release(unsigned evdev) { fake(evdev, false); }

void OtherX11Client::tap(unsigned evdev) {
  press(evdev);
  release(evdev);
}

void OtherX11Client::chord(std::initializer_list<unsigned> modifiers, unsigned evdev) {
  for (unsigned modifier : modifiers) press(modifier);
  tap(evdev);
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) release(*it);
}

bool OtherX11Client::canGrabKeyboard() {
  const int status =
      XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  // Given back at once, so that asking does not itself keep the guard from getting the keyboard.
  if (status == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
  XSync(display_, False);
  return status == GrabSuccess;
}

unsigned OtherX11Client::group() {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.group;
}

void OtherX11Client::lockGroup(unsigned group) {
  XkbLockGroup(display_, XkbUseCoreKbd, group);
  XSync(display_, False);
}

bool OtherX11Client::capsLocked() {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  // Looks at the locked modifiers only, so a Caps Lock key merely held down does not count.
  return (state.locked_mods & LockMask) != 0;
}

void OtherX11Client::setAutoRepeat(unsigned delayMs, unsigned intervalMs) {
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
  XSync(display_, False);
}

void OtherX11Client::takeFocus() {
  XSetWindowAttributes attributes{};
  // Keeps a window manager from intercepting the mapping, so the window is viewable after the
  // sync. X refuses the focus to a window that is not.
  attributes.override_redirect = True;
  window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(display_, window_);
  XSync(display_, False);
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void OtherX11Client::giveFocusTo(unsigned long window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

std::optional<QRect> OtherX11Client::shownWindowNamed(const std::string& title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<QRect> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    char* name = nullptr;
    // The name is fetched only for viewable windows. It is freed below whether or not it matched,
    // so each round cleans up after itself.
    if (XGetWindowAttributes(display_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        XFetchName(display_, children[i], &name) != 0 && name != nullptr && title == name) {
      found = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
    }
    if (name != nullptr) XFree(name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace quorvex::testing
