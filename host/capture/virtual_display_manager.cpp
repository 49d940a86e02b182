/*
 * Keeps at most one virtual display and moves the host between it and its own display. applyPreset
 * finds the preset, drops or creates the display, picks a mode, and then publishes the active
 * preset and display id. lock_ serialises switches and is held through the settle waits, while
 * stateLock_ covers just the two published values, so reading them does not wait for a switch.
 * Where both are needed, lock_ is taken first.
 */
#include "virtual_display_manager.hpp"

#include <thread>

namespace quorvex::host {

VirtualDisplayManager::VirtualDisplayManager(std::unique_ptr<VirtualDisplayService> service, Sleeper sleep)
    : service_(std::move(service)),
      sleep_(sleep ? std::move(sleep) : Sleeper([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); })) {}

VirtualDisplayManager::~VirtualDisplayManager() { teardown(); }

VirtualDisplayDescriptor VirtualDisplayManager::virtualDisplayDescriptor() {
  VirtualDisplayDescriptor descriptor;
  descriptor.name = std::string(kVirtualDisplayName);
  descriptor.maxPixels = {5120, 2880};
  descriptor.sizeInMillimeters = {312, 202};
  descriptor.productID = 17476;
  descriptor.vendorID = 4203;
  descriptor.serialNumber = 8230;
  descriptor.hiDPI = true;
  descriptor.refreshRate = 60.0;
  // One pair per high-density preset: its pixel size, then its point size.
  descriptor.modes = {{3024, 1964}, {1512, 982}, {3456, 2234}, {1728, 1117},
                      {3840, 2160}, {1920, 1080}, {5120, 2880}, {2560, 1440}};
  return descriptor;
}

// Needs lock_ held by the caller. An existing display is reused without a wait; a failed creation
// leaves virtualDisplay_ empty, so the next call tries again.
VirtualDisplay* VirtualDisplayManager::ensureVirtualDisplay() {
  if (virtualDisplay_) return virtualDisplay_.get();
  auto created = service_->createDisplay(virtualDisplayDescriptor());
  if (!created) return nullptr;
  sleep_(kCreateSettle);
  virtualDisplay_ = std::move(created);
  return virtualDisplay_.get();
}

bool VirtualDisplayManager::applyPreset(const std::string& presetId) {
  std::lock_guard guard(lock_);
  const HostDisplayPreset* preset = nullptr;
  for (const auto& candidate : allPresets()) {
    if (candidate.id == presetId) {
      preset = &candidate;
      break;
    }
  }
  if (preset == nullptr) return false;

  if (!preset->useVirtualDisplay) {
    // Destroying the object removes the display, so this comes before the state that says it is
    // gone.
    virtualDisplay_.reset();
    {
      std::lock_guard state(stateLock_);
      activeVirtualDisplayID_.reset();
      activePresetId_ = preset->id;
    }
    sleep_(kNativeSettle);
    return true;
  }

  VirtualDisplay* display = ensureVirtualDisplay();
  if (display == nullptr) return false;
  const std::uint32_t displayID = display->displayID();
  if (displayID == 0) return false;

  // A hiDPI preset of 1512x982 points has a target of 3024x1964 pixels; without hiDPI the pixels
  // equal the points.
  const int factor = preset->hiDPI ? 2 : 1;
  const VirtualDisplayMode target{preset->logicalWidth, preset->logicalHeight, preset->logicalWidth * factor,
                                  preset->logicalHeight * factor};
  const auto modes = display->modes();
  std::optional<VirtualDisplayMode> chosen;
  for (const auto& mode : modes) {
    if (mode == target) {
      chosen = mode;
      break;
    }
  }
  // With no exact match, the first mode of the same point size is taken whatever its pixel size,
  // so the desktop keeps its layout at another density.
  if (!chosen) {
    for (const auto& mode : modes) {
      if (mode.pointWidth == target.pointWidth && mode.pointHeight == target.pointHeight) {
        chosen = mode;
        break;
      }
    }
  }
  if (!chosen) return false;
  if (!display->applyMode(*chosen)) return false;

  {
    // Published after applyMode has succeeded, so a refused switch leaves the earlier preset and
    // id in place.
    std::lock_guard state(stateLock_);
    activePresetId_ = preset->id;
    activeVirtualDisplayID_ = displayID;
  }
  sleep_(kModeSettle);
  return true;
}

// Waits for a running applyPreset, its sleeps included. Calling it again is harmless, which
// matters because the destructor calls it too.
void VirtualDisplayManager::teardown() {
  std::lock_guard guard(lock_);
  virtualDisplay_.reset();
  std::lock_guard state(stateLock_);
  activeVirtualDisplayID_.reset();
  activePresetId_ = "native";
}

std::vector<HostDisplayPreset> VirtualDisplayManager::applicablePresets() {
  bool virtualDisplays = false;
  {
    std::lock_guard guard(lock_);
    // A display that already exists settles the question without asking the service.
    virtualDisplays = virtualDisplay_ != nullptr || service_->canCreateDisplay(virtualDisplayDescriptor());
  }
  std::vector<HostDisplayPreset> presets;
  for (const HostDisplayPreset& preset : allPresets()) {
    if (virtualDisplays || !preset.useVirtualDisplay) presets.push_back(preset);
  }
  return presets;
}

std::string VirtualDisplayManager::activePresetId() const {
  std::lock_guard state(stateLock_);
  return activePresetId_;
}

std::optional<std::uint32_t> VirtualDisplayManager::activeVirtualDisplayID() const {
  std::lock_guard state(stateLock_);
  return activeVirtualDisplayID_;
}

}  // namespace quorvex::host
