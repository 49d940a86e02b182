#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/host_display_preset.hpp"
#include "host/capture/virtual_display_service.hpp"

namespace quorvex::host {

// Switches the session between the host's own display ("native") and a virtual display made
// to a preset's measure. applyPreset blocks (it waits for the system to settle): call it off
// the main thread.
class VirtualDisplayManager {
 public:
  static constexpr std::string_view kVirtualDisplayName = "Quorvex Retina Display";
  static constexpr std::string_view kPresetErrorText = "디스플레이 프리셋 전환에 실패했습니다.";
  static constexpr std::chrono::milliseconds kNativeSettle{350};
  static constexpr std::chrono::milliseconds kModeSettle{300};
  static constexpr std::chrono::milliseconds kCreateSettle{450};

  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  explicit VirtualDisplayManager(std::unique_ptr<VirtualDisplayService> service, Sleeper sleep = {});
  ~VirtualDisplayManager();
  VirtualDisplayManager(const VirtualDisplayManager&) = delete;
  VirtualDisplayManager& operator=(const VirtualDisplayManager&) = delete;

  bool applyPreset(const std::string& presetId);
  // Removes the virtual display; the session calls it when it closes.
  void teardown();

  // The presets this host can switch to: all of them where a virtual display can be made
  // (or is there), else "native" alone.
  std::vector<HostDisplayPreset> applicablePresets();

  std::string activePresetId() const;
  std::optional<std::uint32_t> activeVirtualDisplayID() const;

  static VirtualDisplayDescriptor virtualDisplayDescriptor();

 private:
  VirtualDisplay* ensureVirtualDisplay();

  const std::unique_ptr<VirtualDisplayService> service_;
  const Sleeper sleep_;
  // Held for the whole of applyPreset and teardown.
  std::mutex lock_;
  std::unique_ptr<VirtualDisplay> virtualDisplay_;
  // Read without lock_ by the session, so guarded on their own.
  mutable std::mutex stateLock_;
  std::string activePresetId_ = "native";
  std::optional<std::uint32_t> activeVirtualDisplayID_;
};

}  // namespace quorvex::host
