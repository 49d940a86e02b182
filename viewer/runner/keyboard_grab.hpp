#pragma once

namespace quorvex::viewer {

// Takes the whole keyboard for the window, so that the desktop's own shortcuts (Super,
// Alt+Tab, input-method switches) do not fire while the remote computer has the keys.
class KeyboardGrab {
 public:
  virtual ~KeyboardGrab() = default;
  // False when the keyboard cannot be taken now (another program holds it, the window is not
  // shown).
  virtual bool grab() = 0;
  virtual void release() = 0;
};

}  // namespace quorvex::viewer
