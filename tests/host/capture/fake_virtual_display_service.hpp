/*
 * Imitates a system that can create virtual displays, with its behaviour and counters in a State
 * shared by the test, the service and the displays it makes. A display builds its mode list once
 * from the descriptor, while its ID and its willingness to switch are read from State on each
 * call, so a test can change them on a living display.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "host/capture/virtual_display_service.hpp"

namespace quorvex::testing {

// Virtual displays as a system with high-density support makes them: each offered pixel size
// appears as a 1x mode, and as a 2x mode of half its size.
class FakeVirtualDisplayService final : public host::VirtualDisplayService {
 public:
  struct State {
    bool canCreate = true;
    std::uint32_t displayID = 42;
    bool refuseConfiguration = false;
    // Counts creations and does not go down, while alive follows construction and destruction.
    // Together they tell a reused display from a replaced one.
    int created = 0;
    int alive = 0;
    std::optional<host::VirtualDisplayDescriptor> descriptor;
    std::optional<host::VirtualDisplayMode> currentMode;
  };

  explicit FakeVirtualDisplayService(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::unique_ptr<host::VirtualDisplay> createDisplay(const host::VirtualDisplayDescriptor& descriptor) override {
    // A refusal comes before any bookkeeping, so created and descriptor keep their values.
    if (!state_->canCreate) return nullptr;
    state_->descriptor = descriptor;
    ++state_->created;
    return std::make_unique<Display>(state_, descriptor);
  }
  bool canCreateDisplay(const host::VirtualDisplayDescriptor&) override { return state_->canCreate; }

 private:
  class Display final : public host::VirtualDisplay {
   public:
    Display(std::shared_ptr<State> state, const host::VirtualDisplayDescriptor& descriptor)
        : state_(std::move(state)) {
      ++state_->alive;
      for (const auto& size : descriptor.modes) {
        // Logical size first, then pixels: 3840x2160 gives {1920, 1080, 3840, 2160} here and
        // {3840, 2160, 3840, 2160} on the next line.
        modes_.push_back({size.width / 2, size.height / 2, size.width, size.height});
        modes_.push_back({size.width, size.height, size.width, size.height});
      }
    }
    ~Display() override {
      --state_->alive;
      state_->currentMode.reset();
    }
    std::uint32_t displayID() override { return state_->displayID; }
    std::vector<host::VirtualDisplayMode> modes() override { return modes_; }
    bool applyMode(const host::VirtualDisplayMode& mode) override {
      // A refused switch keeps the earlier currentMode.
      if (state_->refuseConfiguration) return false;
      state_->currentMode = mode;
      return true;
    }

   private:
    std::shared_ptr<State> state_;
    std::vector<host::VirtualDisplayMode> modes_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace quorvex::testing
