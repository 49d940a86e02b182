#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <set>

#include "viewer/runner/key_interception.hpp"

namespace quorvex::viewer {

// A physical key press or release as the window system reports it, already in the
// protocol's terms.
struct PhysicalKeyEvent {
  bool pressed = true;
  std::uint16_t keyCode = 0;      // macOS virtual key code of the physical key
  std::uint64_t flagsBefore = 0;  // macOS modifier flags in force before this event
  std::uint32_t timestamp = 0;    // window-system time, milliseconds
  bool inOtherWindow = false;
};

// What the key capture asks of the window.
class KeyCaptureDelegate {
 public:
  virtual ~KeyCaptureDelegate() = default;
  virtual InterceptionContext interceptionContext() const = 0;
  virtual void sendToApplication(const QString& method, const QVariant& arguments) = 0;
  virtual void toggleFullScreen() = 0;
};

// Turns the window system's stream of presses and releases into the events the rules judge,
// and carries out their decisions. It knows which keys are down, so it can tell an
// auto-repeat either way X11 sends it: as another press of a held key (detectable
// auto-repeat) or as a release and a press with the same time stamp. For the second form a
// release is held back until the next event, or until the caller flushes it once the events
// already queued have been read.
class KeyCapture {
 public:
  explicit KeyCapture(KeyCaptureDelegate& delegate) : delegate_(delegate) {}

  // Answers whether the event is swallowed (the widgets never see it).
  bool handle(const PhysicalKeyEvent& event);

  bool holdsRelease() const { return heldRelease_.has_value(); }
  // Carries out the held release, if any.
  void flushHeldRelease();

 private:
  struct HeldRelease {
    std::uint16_t keyCode;
    std::uint32_t timestamp;
    InterceptionDecision decision;
  };

  CapturedKeyEvent pressEvent(const PhysicalKeyEvent& event, bool isRepeat) const;
  CapturedKeyEvent releaseEvent(const PhysicalKeyEvent& event) const;
  void carryOut(const InterceptionDecision& decision);

  KeyCaptureDelegate& delegate_;
  std::set<std::uint16_t> keysDown_;
  std::optional<HeldRelease> heldRelease_;
};

}  // namespace quorvex::viewer
