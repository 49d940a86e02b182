/*
 * Adds a virtual display to a running X server by enlarging the root window and declaring a named
 * RandR monitor in the new area. The service checks that the server can grow, resizes the screen
 * and passes its open connection to the display object. No monitor exists until applyMode is
 * called on that object; destroying it removes the monitor and restores the old screen size. Xlib
 * requests report refusal asynchronously, so both the resize and the monitor are confirmed by
 * asking the server afterwards.
 */
#include "xrandr_virtual_display_service.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "host/capture/platform/x11_error_trap.hpp"

namespace quorvex::host {
namespace {

// Owns the X connection it is given and closes it on destruction. The original sizes serve two
// ends: the width is the x position of the monitor, and all four values restore the screen.
class XRandrVirtualDisplay final : public VirtualDisplay {
 public:
  XRandrVirtualDisplay(Display* display, Atom name, int originalWidth, int originalHeight, int originalMmWidth,
                       int originalMmHeight, VirtualDisplayDescriptor descriptor)
      : display_(display), name_(name), originalWidth_(originalWidth), originalHeight_(originalHeight),
        originalMmWidth_(originalMmWidth), originalMmHeight_(originalMmHeight), descriptor_(std::move(descriptor)) {}

  ~XRandrVirtualDisplay() override {
    const Window root = DefaultRootWindow(display_);
    // The monitor lies to the right of the original width, so it is deleted before the screen
    // shrinks back. XSync then has the server process both requests before the connection closes.
    XRRDeleteMonitor(display_, root, name_);
    XRRSetScreenSize(display_, root, originalWidth_, originalHeight_, originalMmWidth_, originalMmHeight_);
    XSync(display_, False);
    XCloseDisplay(display_);
  }

  // Atoms are 32-bit values in the X protocol, so the cast loses nothing even where Atom is a
  // 64-bit type.
  std::uint32_t displayID() override { return static_cast<std::uint32_t>(name_); }

  std::vector<VirtualDisplayMode> modes() override {
    std::vector<VirtualDisplayMode> modes;
    for (const auto& size : descriptor_.modes) modes.push_back({size.width, size.height, size.width, size.height});
    return modes;
  }

  // Can be called repeatedly: setting a monitor under an existing name replaces the earlier one.
  // With an original width of 1920, a 1280×720 mode covers x 1920 to 3199 and y 0 to 719. Modes
  // above maxPixels are refused because the screen was grown by just that much.
  bool applyMode(const VirtualDisplayMode& mode) override {
    if (mode.pixelWidth > descriptor_.maxPixels.width || mode.pixelHeight > descriptor_.maxPixels.height) return false;
    // Zero outputs: the monitor is a bare rectangle with no connector behind it.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    if (monitor == nullptr) return false;
    monitor->name = name_;
    monitor->primary = False;
    monitor->automatic = False;
    monitor->x = originalWidth_;
    monitor->y = 0;
    monitor->width = mode.pixelWidth;
    monitor->height = mode.pixelHeight;
    monitor->mwidth = descriptor_.sizeInMillimeters.width;
    monitor->mheight = descriptor_.sizeInMillimeters.height;
    XRRSetMonitor(display_, DefaultRootWindow(display_), monitor);
    XFree(monitor);
    XSync(display_, False);
    // XRRSetMonitor returns no status, so success is read from the server's own monitor list after
    // the sync.
    return hasMonitor(mode);
  }

 private:
  bool hasMonitor(const VirtualDisplayMode& mode) {
    int count = 0;
    // False asks for inactive monitors as well. Should the call return null, count stays 0 and the
    // search finds nothing.
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, DefaultRootWindow(display_), False, &count);
    const bool found = std::any_of(monitors, monitors + count, [&](const XRRMonitorInfo& m) {
      return m.name == name_ && m.width == mode.pixelWidth && m.height == mode.pixelHeight;
    });
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return found;
  }

  Display* display_;
  const Atom name_;
  const int originalWidth_, originalHeight_, originalMmWidth_, originalMmHeight_;
  const VirtualDisplayDescriptor descriptor_;
};

// RandR 1.5 (monitors) and a framebuffer that may grow to the right by the display's largest size.
bool randrCanGrowFor(Display* display, const VirtualDisplayDescriptor& descriptor) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Accepts 1.5 and 2.0, refuses 1.4.
  if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    return false;
  }
  const int screen = DefaultScreen(display);
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  XRRGetScreenSizeRange(display, DefaultRootWindow(display), &minWidth, &minHeight, &maxWidth, &maxHeight);
  // The areas sit side by side, so widths add up while heights take the larger. A 1920×1080 screen
  // with a 2560×1440 maximum needs the server to allow 4480×1440.
  return DisplayWidth(display, screen) + descriptor.maxPixels.width <= maxWidth &&
         std::max(DisplayHeight(display, screen), descriptor.maxPixels.height) <= maxHeight;
}

}  // namespace

XRandrVirtualDisplayService::XRandrVirtualDisplayService(std::optional<std::string> displayName)
    : displayName_(std::move(displayName)) {}

bool XRandrVirtualDisplayService::canCreateDisplay(const VirtualDisplayDescriptor& descriptor) {
  // Has to be in place before requests are sent: Xlib's default error handler ends the process.
  installX11ErrorTrap();
  Display* display = XOpenDisplay(displayName_ ? displayName_->c_str() : nullptr);
  if (display == nullptr) return false;
  const bool can = randrCanGrowFor(display, descriptor);
  XCloseDisplay(display);
  return can;
}

std::unique_ptr<VirtualDisplay> XRandrVirtualDisplayService::createDisplay(const VirtualDisplayDescriptor& descriptor) {
  installX11ErrorTrap();
  Display* display = XOpenDisplay(displayName_ ? displayName_->c_str() : nullptr);
  if (display == nullptr) return nullptr;
  // Checked again on this connection, since an earlier canCreateDisplay answer may no longer hold.
  if (!randrCanGrowFor(display, descriptor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  const Window root = DefaultRootWindow(display);
  const int screen = DefaultScreen(display);
  // The sizes are taken before the resize, because the display object restores them later.
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  const int mmWidth = DisplayWidthMM(display, screen);
  const int mmHeight = DisplayHeightMM(display, screen);
  const int grownWidth = width + descriptor.maxPixels.width;
  const int grownHeight = std::max(height, descriptor.maxPixels.height);
  // Keeps the pixel density unchanged as the screen grows: 508 mm over 1920 pixels becomes 1185 mm
  // over 4480. The fallback avoids dividing by a zero width.
  const double mmPerPixel = width > 0 ? double(mmWidth) / width : 0.26;
  XRRSetScreenSize(display, root, grownWidth, grownHeight, static_cast<int>(grownWidth * mmPerPixel),
                   static_cast<int>(grownHeight * mmPerPixel));
  XSync(display, False);
  // The server may refuse the new size (an error the trap swallows): ask it what it has.
  Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned rootWidth = 0, rootHeight = 0, border = 0, depth = 0;
  // DisplayWidth and DisplayHeight return values cached by Xlib, so the root window's geometry is
  // queried instead. If the query fails, the zeros above do not match and no display is made.
  XGetGeometry(display, root, &rootReturn, &x, &y, &rootWidth, &rootHeight, &border, &depth);
  if (static_cast<int>(rootWidth) != grownWidth || static_cast<int>(rootHeight) != grownHeight) {
    XCloseDisplay(display);
    return nullptr;
  }
  const Atom name = XInternAtom(display, descriptor.name.c_str(), False);
  // From here on the returned object is responsible for closing the connection.
  return std::make_unique<XRandrVirtualDisplay>(display, name, width, height, mmWidth, mmHeight, descriptor);
}

}  // namespace quorvex::host
