#pragma once

#include <QRect>
#include <initializer_list>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace quorvex::testing {

// Another X client on the display: types through XTest (keys by their evdev code), tries to
// grab the keyboard, switches keyboard groups and takes the input focus, as the user's
// other programs would.
class OtherX11Client {
 public:
  OtherX11Client();
  ~OtherX11Client();
  OtherX11Client(const OtherX11Client&) = delete;
  OtherX11Client& operator=(const OtherX11Client&) = delete;

  void press(unsigned evdev);
  void release(unsigned evdev);
  void tap(unsigned evdev);
  // Holds the modifiers, taps the key, lets go in reverse order.
  void chord(std::initializer_list<unsigned> modifiers, unsigned evdev);

  // Whether it could take the keyboard now (it gives it back at once).
  bool canGrabKeyboard();

  unsigned group();
  void lockGroup(unsigned group);
  bool capsLocked();
  void setAutoRepeat(unsigned delayMs, unsigned intervalMs);

  // Maps a window of its own and gives it the input focus.
  void takeFocus();
  // Focuses another client's window, as a window manager does when the user clicks it.
  void giveFocusTo(unsigned long window);
  // The frame of a shown top-level window with this title.
  std::optional<QRect> shownWindowNamed(const std::string& title);

 private:
  void fake(unsigned evdev, bool down);

  Display* display_;
  unsigned long window_ = 0;
};

}  // namespace quorvex::testing
