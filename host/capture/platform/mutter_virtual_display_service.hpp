#pragma once

#include <memory>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/virtual_display_service.hpp"

namespace quorvex::host {

// Display presets on GNOME Wayland: the remote session records a virtual monitor of the preset's
// size (RecordVirtual) instead of a real one; Mutter adds the monitor while it is recorded and
// removes it with the recording. Mutter 43 gives such a monitor no scale of its own, so every
// mode has one pixel per point (a high-density preset gets its point size).
class MutterVirtualDisplayService final : public VirtualDisplayService {
 public:
  explicit MutterVirtualDisplayService(std::shared_ptr<MutterRemoteDesktopSession> session);
  std::unique_ptr<VirtualDisplay> createDisplay(const VirtualDisplayDescriptor& descriptor) override;
  bool canCreateDisplay(const VirtualDisplayDescriptor& descriptor) override;

 private:
  std::shared_ptr<MutterRemoteDesktopSession> session_;
};

}  // namespace quorvex::host
