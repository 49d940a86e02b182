#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/capture/host_display_geometry.hpp"

namespace quorvex::host {

enum class MouseButton { left, right, middle };

enum class MouseEventKind { moved, dragged, down, up };

enum class ScrollUnits { pixel, line };

// Posts system input events. Events speak the engine's vocabulary (virtual key codes, the
// flag masks of key_map.hpp, desktop points); each backend maps them to its own system.
// A backend that cannot create an event skips it silently.
class InputEventPoster {
 public:
  virtual ~InputEventPoster() = default;

  // An ordinary key; autoRepeat marks a key-down produced by holding the key.
  virtual void postKey(std::uint16_t virtualKey, bool down, std::uint64_t flags, bool autoRepeat) = 0;
  // A modifier key going down or up (a flags-changed event).
  virtual void postModifierKey(std::uint16_t virtualKey, bool down, std::uint64_t flags) = 0;
  // One key-down/key-up pair that types the given UTF-16 code units, with no flags.
  virtual void postUnicodeText(std::u16string_view units) = 0;
  // clickState is the click count of a press (1 single, 2 double, ...), absent for moves.
  virtual void postMouse(MouseEventKind kind, MouseButton button, DesktopPoint point,
                         std::optional<std::int64_t> clickState, std::uint64_t flags) = 0;
  // Two wheels: vertical (positive scrolls up) and horizontal (positive scrolls left).
  virtual void postScroll(ScrollUnits units, std::int32_t vertical, std::int32_t horizontal,
                          DesktopPoint point, std::uint64_t flags) = 0;
};

}  // namespace quorvex::host
