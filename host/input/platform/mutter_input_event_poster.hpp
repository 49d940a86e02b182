#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/input/input_event_poster.hpp"
#include "host/input/utf16_decoder.hpp"

namespace quorvex::host {

// Injects events into GNOME Wayland through the remote session's RemoteDesktop session: keys
// by evdev code, ASCII text by keysym (other text is pasted: Mutter 43 drops keysyms the
// layout has no key for), the pointer absolutely on the recorded stream, buttons, and
// scrolling as discrete wheel steps (lines) or smooth motion (pixels). Events wait for nothing;
// before the session records a monitor they are dropped.
//
// As with XTest, modifiers an event asks for that the viewer does not hold are pressed just
// before it and released once no key or button is down anymore.
class MutterInputEventPoster final : public InputEventPoster {
 public:
  // A hostile delta must not turn into millions of wheel steps.
  static constexpr int kMaxWheelStepsPerEvent = 60;
  static constexpr int kMaxScrollPixelsPerEvent = 2400;

  // Without a session every event is dropped.
  explicit MutterInputEventPoster(std::shared_ptr<MutterRemoteDesktopSession> session);
  ~MutterInputEventPoster() override;

  void postKey(std::uint16_t virtualKey, bool down, std::uint64_t flags, bool autoRepeat) override;
  void postModifierKey(std::uint16_t virtualKey, bool down, std::uint64_t flags) override;
  void postUnicodeText(std::u16string_view units) override;
  void postMouse(MouseEventKind kind, MouseButton button, DesktopPoint point,
                 std::optional<std::int64_t> clickState, std::uint64_t flags) override;
  void postScroll(ScrollUnits units, std::int32_t vertical, std::int32_t horizontal, DesktopPoint point,
                  std::uint64_t flags) override;

 private:
  void applyFlags(std::uint64_t flags, std::uint32_t eventCode);
  void releaseSyntheticModifiersWhenIdle();
  void typeCodePoint(char32_t codePoint);

  std::shared_ptr<MutterRemoteDesktopSession> session_;
  std::map<std::uint32_t, std::uint64_t> heldModifiers_;
  std::map<std::uint32_t, std::uint64_t> syntheticModifiers_;
  std::set<std::uint32_t> keysDown_;
  std::set<std::int32_t> buttonsDown_;
  Utf16Decoder utf16_;
};

}  // namespace quorvex::host
