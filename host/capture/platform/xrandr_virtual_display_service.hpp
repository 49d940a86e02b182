#pragma once

#include <optional>
#include <string>

#include "host/capture/virtual_display_service.hpp"

namespace quorvex::host {

// A virtual display as an XRandR monitor without an output: the framebuffer grows to the
// right by the display's maximum size and a monitor with the display's name covers the part
// the current mode uses. X has one pixel per point, so every mode's point size equals its
// pixel size. Servers that cannot grow the framebuffer (Xvfb among them) make no display.
class XRandrVirtualDisplayService final : public VirtualDisplayService {
 public:
  explicit XRandrVirtualDisplayService(std::optional<std::string> displayName = std::nullopt);
  std::unique_ptr<VirtualDisplay> createDisplay(const VirtualDisplayDescriptor& descriptor) override;
  bool canCreateDisplay(const VirtualDisplayDescriptor& descriptor) override;

 private:
  std::optional<std::string> displayName_;
};

}  // namespace quorvex::host
