#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/input/input_source_service.hpp"

namespace quorvex::testing {

// An input source that switches when selected, as a host with both sources installed would.
class FakeInputSourceService final : public host::InputSourceService {
 public:
  struct State {
    std::string currentId = "xkb:us::eng";
    bool koreanInstalled = true;
    std::vector<bool> selections;  // every selectSource call
    std::function<void()> onChanged;

    // The system switching by itself (a user shortcut on the host).
    void switchTo(const std::string& id) {
      currentId = id;
      if (onChanged) onChanged();
    }
  };

  explicit FakeInputSourceService(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::string currentSourceId() override { return state_->currentId; }
  void selectSource(bool korean) override {
    state_->selections.push_back(korean);
    if (korean && !state_->koreanInstalled) return;
    state_->currentId = korean ? "hangul" : "xkb:us::eng";
  }
  void setOnSourceChanged(std::function<void()> onChanged) override { state_->onChanged = std::move(onChanged); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::testing
