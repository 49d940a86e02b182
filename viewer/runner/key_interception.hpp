#pragma once

#include <cstdint>
#include <optional>

#include "viewer/app/channel/method_result.hpp"

namespace quorvex::viewer {

// A key event as the interception rules see it, in the protocol's terms: the macOS virtual
// key code of the physical key and the macOS modifier flags.
struct CapturedKeyEvent {
  enum class Kind {
    KeyDown,
    KeyUp,
    // A modifier key (or Caps Lock) changed the modifier state; flags are the state after.
    ModifierChange,
    // A key event that changes nothing to report: the release or repeat of a lock key, the
    // repeat of a modifier.
    Other,
  };

  Kind kind = Kind::KeyDown;
  std::uint16_t keyCode = 0;
  std::uint64_t flags = 0;
  bool isRepeat = false;
  // For a modifier change: whether the key itself is now down. The flags cannot tell when
  // the other key of a pair (the other Shift) is still held.
  bool modifierKeyDown = false;
  // The event is for another window of this program (the file picker, a popup).
  bool inOtherWindow = false;
};

struct InterceptionContext {
  bool guardEngaged = false;
  bool cmdSpaceTogglesKorean = true;
};

// What to do with one key event: swallow it or let the window's widgets have it, what the
// window does itself, and what it tells the application.
struct InterceptionDecision {
  enum class Command { None, ToggleFullScreen };

  bool swallow = false;
  Command command = Command::None;
  std::optional<channel::MethodCall> call;
};

// The rules that keep every key for the remote computer while the focus guard is engaged,
// with the Linux keyboard read as a Mac's: Super is Command, Alt is Option. Control+Q is the
// remote program's like any other key (quitting stays with the window's close button and
// menu); full screen is Super+Control+F or F11; Control+Space, Super+Space (by setting),
// the Korean/English key and Caps Lock switch the remote input language; Control+Alt+Space
// (and Super+Space by setting) open the remote search. Everything else is forwarded.
InterceptionDecision interceptKeyEvent(const CapturedKeyEvent& event, const InterceptionContext& context);

}  // namespace quorvex::viewer
