#pragma once

#include <memory>

#include "viewer/runner/keyboard_grab.hpp"

namespace quorvex::testing {

// A keyboard that can be taken unless another program holds it.
class FakeKeyboardGrab final : public viewer::KeyboardGrab {
 public:
  struct State {
    bool held = false;
    bool heldElsewhere = false;
    int attempts = 0;
  };

  explicit FakeKeyboardGrab(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool grab() override {
    ++state_->attempts;
    if (state_->heldElsewhere) return false;
    state_->held = true;
    return true;
  }
  void release() override { state_->held = false; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::testing
