/*
 * Turns calls on the event poster interface into text lines that tests can compare as plain
 * strings. The engine under test owns the poster, while the log is shared with the test, which
 * reads or clears it between messages. The exact wording, spacing and number format are part of
 * the contract, since the expected strings in the engine tests are written against them.
 */
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/input/input_event_poster.hpp"

namespace quorvex::testing {

// Records each posted event as one readable line, e.g. "key 0 down flags=0x20000 repeat".
class RecordingInputEventPoster final : public host::InputEventPoster {
 public:
  // A text event's line gives just its length in UTF-16 units; the content goes to texts. Clearing
  // one list leaves the other as it is.
  struct Log {
    std::vector<std::string> events;
    std::vector<std::u16string> texts;
  };

  explicit RecordingInputEventPoster(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  void postKey(std::uint16_t virtualKey, bool down, std::uint64_t flags, bool autoRepeat) override {
    log_->events.push_back("key " + std::to_string(virtualKey) + (down ? " down" : " up") + flagsText(flags) +
                           (autoRepeat ? " repeat" : ""));
  }
  void postModifierKey(std::uint16_t virtualKey, bool down, std::uint64_t flags) override {
    log_->events.push_back("modifier " + std::to_string(virtualKey) + (down ? " down" : " up") + flagsText(flags));
  }
  void postUnicodeText(std::u16string_view units) override {
    log_->events.push_back("text " + std::to_string(units.size()));
    // Makes an owned copy, since the view is not guaranteed to stay valid after the call.
    log_->texts.emplace_back(units);
  }
  void postMouse(host::MouseEventKind kind, host::MouseButton button, host::DesktopPoint point,
                 std::optional<std::int64_t> clickState, std::uint64_t flags) override {
    // Both name tables are indexed by the enum's numeric value, so their order has to follow the
    // declarations of MouseEventKind and MouseButton.
    static const char* kinds[] = {"moved", "dragged", "down", "up"};
    static const char* buttons[] = {"left", "right", "middle"};
    std::string line = std::string("mouse ") + kinds[static_cast<int>(kind)] + " " +
                       buttons[static_cast<int>(button)] + " at " + number(point.x) + "," + number(point.y);
    // An absent click state leaves the field out, which is different from a count of zero.
    if (clickState) line += " clicks=" + std::to_string(*clickState);
    log_->events.push_back(line + flagsText(flags));
  }
  void postScroll(host::ScrollUnits units, std::int32_t vertical, std::int32_t horizontal, host::DesktopPoint point,
                  std::uint64_t flags) override {
    log_->events.push_back(std::string("scroll ") + (units == host::ScrollUnits::pixel ? "pixel" : "line") +
                           " v=" + std::to_string(vertical) + " h=" + std::to_string(horizontal) + " at " +
                           number(point.x) + "," + number(point.y) + flagsText(flags));
  }

 private:
  static std::string flagsText(std::uint64_t flags) {
    // No flags means no suffix, so a plain key reads "key 0 down" without "flags=0x0".
    if (flags == 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, " flags=0x%llx", static_cast<unsigned long long>(flags));
    return text;
  }
  static std::string number(double value) {
    char text[32];
    // %g drops trailing zeros, so 1511.0 prints as "1511" and 755.5 stays "755.5". It keeps six
    // significant digits, so a finer difference between two points does not show.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  std::shared_ptr<Log> log_;
};

}  // namespace quorvex::testing
