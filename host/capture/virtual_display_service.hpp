#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::host {

struct VirtualDisplayMode {
  int pointWidth = 0;
  int pointHeight = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;

  friend bool operator==(const VirtualDisplayMode&, const VirtualDisplayMode&) = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The fixed properties of the virtual display.
struct VirtualDisplayDescriptor {
  std::string name;
  PixelSize maxPixels;
  PixelSize sizeInMillimeters;
  std::uint32_t productID = 0;
  std::uint32_t vendorID = 0;
  std::uint32_t serialNumber = 0;
  bool hiDPI = true;
  double refreshRate = 60.0;
  std::vector<PixelSize> modes;  // pixel sizes offered, in order
};

// An extra display with no screen behind it; destroying the object removes it.
class VirtualDisplay {
 public:
  virtual ~VirtualDisplay() = default;
  // 0 when the display has no usable id.
  virtual std::uint32_t displayID() = 0;
  // Every mode, the duplicate low-resolution ones included.
  virtual std::vector<VirtualDisplayMode> modes() = 0;
  // Switches the display for the login session; false when the system refuses.
  virtual bool applyMode(const VirtualDisplayMode& mode) = 0;
};

class VirtualDisplayService {
 public:
  virtual ~VirtualDisplayService() = default;
  // Nothing when this system cannot make virtual displays.
  virtual std::unique_ptr<VirtualDisplay> createDisplay(const VirtualDisplayDescriptor& descriptor) = 0;
  // Whether createDisplay could make one, asked without changing anything.
  virtual bool canCreateDisplay(const VirtualDisplayDescriptor& descriptor) = 0;
};

}  // namespace quorvex::host
