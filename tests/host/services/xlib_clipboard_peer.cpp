/*
 * Plays another program on the X clipboard. After construction a thread of its own does the X
 * work: copy() and requestPaste() only queue commands, which run() carries out between events.
 * run() also hands the owned text to clients that ask for it and stores the answers to its own
 * pastes. Callers follow progress through owns() and pasted(), as neither request waits for its
 * result.
 */
#include "tests/host/services/xlib_clipboard_peer.hpp"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace quorvex::testing {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

// The window is never mapped; it only serves as selection owner and as receiver of pastes. The
// thread starts last because run() uses display_ and window_. If the display can't be opened,
// there is no thread and connected() stays false.
XlibClipboardPeer::XlibClipboardPeer(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return;
  display_ = display;
  window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XFlush(display);
  connected_ = true;
  thread_ = std::thread([this] { run(); });
}

XlibClipboardPeer::~XlibClipboardPeer() {
  stopping_ = true;
  // The thread uses the display until it ends, so it is joined before the connection is closed.
  if (thread_.joinable()) thread_.join();
  if (display_ != nullptr) XCloseDisplay(asDisplay(display_));
}

void XlibClipboardPeer::copy(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Cleared at once, not when the command runs, so a caller waiting for owns() isn't satisfied by
  // an earlier, finished copy.
  owns_ = false;
  commands_.push_back([this, text] {
    Display* display = asDisplay(display_);
    ownedText_ = text;
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display, False);
    owns_ = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) == window_;
  });
}

void XlibClipboardPeer::requestPaste() {
  std::lock_guard lock(mutex_);
  pasted_.reset();
  commands_.push_back([this] {
    Display* display = asDisplay(display_);
    XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "UTF8_STRING", False),
                      XInternAtom(display, "QUORVEX_PASTE", False), window_, CurrentTime);
    XFlush(display);
  });
}

std::optional<std::optional<std::string>> XlibClipboardPeer::pasted() {
  std::lock_guard lock(mutex_);
  return pasted_;
}

void XlibClipboardPeer::run() {
  Display* display = asDisplay(display_);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom text = XInternAtom(display, "TEXT", False);

  while (!stopping_) {
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard lock(mutex_);
      // Commands are taken out under the lock but run without it, so callers aren't held up by X
      // round trips.
      commands.swap(commands_);
    }
    for (auto& command : commands) command();

    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionClear) {
        owns_ = false;
      } else if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // None means refusal in a SelectionNotify; it stays unless a branch below has stored data.
        reply.property = None;
        // Old clients may name no property; by X convention the target's name is then used.
        const Atom property = request.property != None ? request.property : request.target;
        if (owns_ && request.selection == clipboard) {
          if (request.target == targets) {
            // Xlib expects format 32 data as an array of longs, which matches Atom.
            const Atom offered[] = {targets, utf8, text, XA_STRING};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            reply.property = property;
          } else if (request.target == utf8 || request.target == text || request.target == XA_STRING) {
            XChangeProperty(display, request.requestor, property, request.target == XA_STRING ? XA_STRING : utf8, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(ownedText_.data()),
                            static_cast<int>(ownedText_.size()));
            reply.property = property;
          }
        }
        // Sent for refusals too, or the asking client would wait until it gives up.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
      } else if (event.type == SelectionNotify && event.xselection.requestor == window_) {
        std::optional<std::string> result;
        if (event.xselection.property != None) {
          Atom type = None;
          int format = 0;
          unsigned long items = 0, remaining = 0;
          unsigned char* data = nullptr;
          // The length counts 32-bit units, so up to 4 MiB are read; True deletes the property
          // once it has been read completely.
          if (XGetWindowProperty(display, window_, event.xselection.property, 0, 1 << 20, True, AnyPropertyType,
                                 &type, &format, &items, &remaining, &data) == Success &&
              format == 8) {
            result = std::string(reinterpret_cast<const char*>(data), items);
          }
          if (data != nullptr) XFree(data);
        }
        std::lock_guard lock(mutex_);
        pasted_ = result;
      }
    }

    // Input from the server ends the wait early; a queued command or stopping_ is noticed after
    // about 5 ms at most.
    pollfd waiting{ConnectionNumber(display), POLLIN, 0};
    ::poll(&waiting, 1, 5);
  }
}

}  // namespace quorvex::testing
