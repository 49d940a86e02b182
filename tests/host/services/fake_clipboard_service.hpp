#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/services/clipboard_service.hpp"

namespace quorvex::testing {

// A clipboard whose every write, ours or another program's, bumps the counter.
class FakeClipboardService final : public host::ClipboardService {
 public:
  struct State {
    std::int64_t changeCount = 100;
    std::optional<std::string> text;
    int writes = 0;
    // Every look at the counter: the sync's polls, and its own writes.
    int counterReads = 0;

    // Another program copies text (or, with nothing, only non-text data such as an image).
    void copyFromAnotherProgram(std::optional<std::string> copied) {
      text = std::move(copied);
      ++changeCount;
    }
  };

  explicit FakeClipboardService(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::int64_t changeCount() override {
    ++state_->counterReads;
    return state_->changeCount;
  }
  std::optional<std::string> readText() override { return state_->text; }
  void writeText(const std::string& text) override {
    state_->text = text;
    ++state_->changeCount;
    ++state_->writes;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::testing
