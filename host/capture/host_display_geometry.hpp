#pragma once

#include <cmath>
#include <cstdint>

namespace quorvex::host {

// A point in the global desktop space (X11: root window coordinates).
struct DesktopPoint {
  double x = 0;
  double y = 0;

  friend bool operator==(const DesktopPoint&, const DesktopPoint&) = default;
};

// A display's frame in the global desktop space, origin top-left of the main display. In desktop
// points, which need not be whole pixels; rectangles of a frame's pixels are webrtc::FrameRect.
struct DesktopRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

// What the capture engine streams: the display, its frame and the size of the frames produced.
struct HostDisplayGeometry {
  std::uint32_t displayID = 0;
  DesktopRect bounds;
  int captureWidth = 1920;
  int captureHeight = 1080;

  friend bool operator==(const HostDisplayGeometry&, const HostDisplayGeometry&) = default;
};

// A length of the desktop space as the whole points the viewer is told.
inline std::int64_t wholePoints(double value) { return static_cast<std::int64_t>(std::lround(value)); }

}  // namespace quorvex::host
