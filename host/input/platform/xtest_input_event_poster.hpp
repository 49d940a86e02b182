#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/input/input_event_poster.hpp"
#include "host/input/utf16_decoder.hpp"

typedef struct _XDisplay Display;

namespace quorvex::host {

// Injects events through the XTest extension on its own X connection.
//
// X has no per-event modifier flags: the modifiers an event asks for that the viewer does
// not hold are pressed just before it and released once no key or button is down anymore.
// Text goes through spare keycodes (keycodes with no keysym), each remapped to the
// character it types; several spares are used in turn so that a client still reading an
// earlier key event finds that key's mapping unchanged.
class XTestInputEventPoster final : public InputEventPoster {
 public:
  // Pixel-unit scrolling becomes one wheel click per this many pixels.
  static constexpr int kPixelsPerWheelClick = 40;
  // A hostile delta must not turn into millions of wheel clicks.
  static constexpr int kMaxWheelClicksPerEvent = 60;

  // displayName: nothing for $DISPLAY. Without a display every post is skipped.
  explicit XTestInputEventPoster(const std::optional<std::string>& displayName = std::nullopt);
  ~XTestInputEventPoster() override;
  XTestInputEventPoster(const XTestInputEventPoster&) = delete;
  XTestInputEventPoster& operator=(const XTestInputEventPoster&) = delete;

  bool isConnected() const { return display_ != nullptr; }

  void postKey(std::uint16_t virtualKey, bool down, std::uint64_t flags, bool autoRepeat) override;
  void postModifierKey(std::uint16_t virtualKey, bool down, std::uint64_t flags) override;
  void postUnicodeText(std::u16string_view units) override;
  void postMouse(MouseEventKind kind, MouseButton button, DesktopPoint point,
                 std::optional<std::int64_t> clickState, std::uint64_t flags) override;
  void postScroll(ScrollUnits units, std::int32_t vertical, std::int32_t horizontal, DesktopPoint point,
                  std::uint64_t flags) override;

 private:
  unsigned keycodeForVirtualKey(std::uint16_t virtualKey) const;
  void applyFlags(std::uint64_t flags, unsigned eventKeycode);
  void releaseSyntheticModifiersWhenIdle();
  void moveTo(DesktopPoint point);
  void clickButton(unsigned button, int count);
  void findSpareKeycodes();
  void typeCodePoint(char32_t codePoint);
  void flush();

  Display* display_ = nullptr;
  // Modifier keycodes the viewer holds down, with the flag each one sets.
  std::map<unsigned, std::uint64_t> heldModifiers_;
  // Modifier keycodes pressed only to give an event its flags, with their flag.
  std::map<unsigned, std::uint64_t> syntheticModifiers_;
  std::set<unsigned> keysDown_;
  std::set<unsigned> buttonsDown_;
  std::vector<unsigned> spareKeycodes_;
  std::size_t nextSpare_ = 0;
  Utf16Decoder utf16_;
  int verticalPixelRemainder_ = 0;
  int horizontalPixelRemainder_ = 0;
};

}  // namespace quorvex::host
