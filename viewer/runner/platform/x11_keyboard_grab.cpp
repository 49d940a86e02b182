#include "x11_keyboard_grab.hpp"

#include <QGuiApplication>
#include <cstdlib>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace quorvex::viewer {
namespace {

xcb_connection_t* qtConnection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// With detectable auto-repeat the server reports a held key as further presses instead of
// release-press pairs, so no repeat can pass for a release. Only while the keyboard is ours:
// Qt's own repeat detection expects the pairs.
void setDetectableAutoRepeat(bool detectable) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->display() == nullptr) return;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x11->display(), detectable ? True : False, &supported);
}

}  // namespace

bool X11KeyboardGrab::grab() {
  xcb_connection_t* connection = qtConnection();
  if (connection == nullptr || window_.isNull() || !window_->isVisible()) return false;
  const auto cookie = xcb_grab_keyboard(connection, /*owner_events=*/1, static_cast<xcb_window_t>(window_->winId()),
                                        XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
  const bool grabbed = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  if (grabbed) setDetectableAutoRepeat(true);
  return grabbed;
}

void X11KeyboardGrab::release() {
  xcb_connection_t* connection = qtConnection();
  if (connection == nullptr) return;
  xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  xcb_flush(connection);
  setDetectableAutoRepeat(false);
}

}  // namespace quorvex::viewer
