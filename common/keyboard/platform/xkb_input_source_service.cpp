/*
 * Treats the keyboard groups of an X display as input sources, over an Xlib connection of its own.
 * Selecting compares group names one by one and locks the first match. Group changes arrive as XKB
 * events on the connection's socket, where a notifier drains them and runs the callback. Requests
 * that wait for a reply can pull such events into Xlib's queue, so the public calls end by
 * scheduling a drain if any are queued.
 */
#include "xkb_input_source_service.hpp"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>

#include "common/keyboard/input_source_service.hpp"

namespace quorvex::keyboard {

XkbInputSourceService::XkbInputSourceService(const std::optional<std::string>& displayName) {
  int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
  // A null name makes Xlib use DISPLAY. The call also fills in xkbEventBase_, which drainEvents
  // needs to recognise XKB events.
  display_ = XkbOpenDisplay(displayName ? const_cast<char*>(displayName->c_str()) : nullptr, &xkbEventBase_,
                            &errorBase, &major, &minor, &reason);
  (void)opcode;
  // Without a display the object stays usable: ids read as empty and selections do nothing.
  if (display_ == nullptr) return;
  XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  // A round trip: a change made right after construction is then certain to be reported.
  XSync(display_, False);
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
  // The notifier is also the context object, so the handler goes away with it.
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drainEvents(); });
}

XkbInputSourceService::~XkbInputSourceService() {
  // The notifier watches the display's socket, so it goes first; drains still scheduled with it as
  // context are cancelled as well.
  notifier_.reset();
  if (display_ != nullptr) XCloseDisplay(display_);
}

void XkbInputSourceService::setOnSourceChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

void XkbInputSourceService::drainEvents() {
  // Several group changes in one drain cause a single callback, made after the queue is empty.
  bool groupChanged = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // All XKB events share one event type; xkb_type tells them apart.
    if (event.type == xkbEventBase_) {
      const auto* xkbEvent = reinterpret_cast<const XkbAnyEvent*>(&event);
      if (xkbEvent->xkb_type == XkbStateNotify) groupChanged = true;
    }
  }
  if (groupChanged && onChanged_) onChanged_();
}

int XkbInputSourceService::groupCount() {
  XkbDescPtr keyboard = XkbAllocKeyboard();
  if (keyboard == nullptr) return 0;
  int count = 0;
  if (XkbGetControls(display_, XkbGroupsWrapMask, keyboard) == Success && keyboard->ctrls != nullptr) {
    count = keyboard->ctrls->num_groups;
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return count;
}

std::string XkbInputSourceService::groupName(int group) {
  XkbDescPtr keyboard = XkbAllocKeyboard();
  if (keyboard == nullptr) return {};
  std::string name;
  // A group without a name has the atom None and yields an empty string, as does a failed request.
  if (XkbGetNames(display_, XkbGroupNamesMask, keyboard) == Success && keyboard->names != nullptr &&
      group >= 0 && group < XkbNumKbdGroups && keyboard->names->groups[group] != None) {
    if (char* text = XGetAtomName(display_, keyboard->names->groups[group])) {
      name = text;
      XFree(text);
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return name;
}

std::string XkbInputSourceService::currentSourceId() {
  if (display_ == nullptr) return {};
  XkbStateRec state{};
  const std::string id = XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? groupName(state.group) : "";
  drainQueuedEventsLater();
  return id;
}

// The zero timer runs the callback from the event loop, not inside the call that found the events.
void XkbInputSourceService::drainQueuedEventsLater() {
  // A round trip reads events that arrived meanwhile into Xlib's queue, where the socket
  // notifier cannot see them.
  if (QLength(display_) > 0) QTimer::singleShot(0, notifier_.get(), [this] { drainEvents(); });
}

void XkbInputSourceService::selectSource(bool korean) {
  if (display_ == nullptr) return;
  const int count = groupCount();
  for (int group = 0; group < count; ++group) {
    // The first group of the wanted kind wins: with "Korean" and "English (US)", false selects
    // group 1.
    if (isKoreanSourceId(groupName(group)) == korean) {
      lockGroup(group);
      return;
    }
  }
  // Even without a match, the name queries were round trips that may have queued events.
  drainQueuedEventsLater();
}

void XkbInputSourceService::selectSourceId(const std::string& sourceId) {
  if (display_ == nullptr) return;
  const int count = groupCount();
  for (int group = 0; group < count; ++group) {
    if (groupName(group) == sourceId) {
      lockGroup(group);
      return;
    }
  }
  drainQueuedEventsLater();
}

void XkbInputSourceService::lockGroup(int group) {
  XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(group));
  // Xlib only buffers the lock request; this sends it and waits until the server has processed it.
  XSync(display_, False);
  drainQueuedEventsLater();
}

}  // namespace quorvex::keyboard
