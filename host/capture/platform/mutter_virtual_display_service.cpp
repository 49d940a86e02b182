/*
 * Offers display presets by steering the size of the remote session's virtual monitor. Creating a
 * display sets no size yet: applyMode() sets it and the destructor clears it, both through the
 * session shared with the service.
 */
#include "mutter_virtual_display_service.hpp"

#include "host/capture/platform/mutter_screen_capture_service.hpp"

namespace quorvex::host {
namespace {

class MutterVirtualDisplay final : public VirtualDisplay {
 public:
  MutterVirtualDisplay(std::shared_ptr<MutterRemoteDesktopSession> session, std::vector<PixelSize> sizes)
      : session_(std::move(session)), sizes_(std::move(sizes)) {}
  // The capture goes back to a real monitor with its next rebuild.
  ~MutterVirtualDisplay() override { session_->setVirtualMonitorSize(std::nullopt); }

  std::uint32_t displayID() override { return MutterScreenCaptureService::kVirtualDisplayID; }
  std::vector<VirtualDisplayMode> modes() override {
    std::vector<VirtualDisplayMode> modes;
    // The size fills both pairs of the mode, so 1920x1080 becomes {1920, 1080, 1920, 1080}.
    for (const PixelSize& size : sizes_) modes.push_back({size.width, size.height, size.width, size.height});
    return modes;
  }
  bool applyMode(const VirtualDisplayMode& mode) override {
    // Sizes missing from modes() pass too; 0x1080 is refused and leaves the session untouched.
    if (mode.pixelWidth <= 0 || mode.pixelHeight <= 0) return false;
    session_->setVirtualMonitorSize(std::pair{mode.pixelWidth, mode.pixelHeight});
    return true;
  }

 private:
  std::shared_ptr<MutterRemoteDesktopSession> session_;
  std::vector<PixelSize> sizes_;
};

}  // namespace

MutterVirtualDisplayService::MutterVirtualDisplayService(std::shared_ptr<MutterRemoteDesktopSession> session)
    : session_(std::move(session)) {}

std::unique_ptr<VirtualDisplay> MutterVirtualDisplayService::createDisplay(const VirtualDisplayDescriptor& descriptor) {
  if (!canCreateDisplay(descriptor)) return nullptr;
  return std::make_unique<MutterVirtualDisplay>(session_, descriptor.modes);
}

// The descriptor plays no part; createDisplay() relies on this check to avoid handing a null
// session to the display.
bool MutterVirtualDisplayService::canCreateDisplay(const VirtualDisplayDescriptor&) { return session_ != nullptr; }

}  // namespace quorvex::host
