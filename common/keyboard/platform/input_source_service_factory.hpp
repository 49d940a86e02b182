#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/keyboard/input_source_service.hpp"

namespace quorvex::keyboard {

// IBus when its daemon answers (the desktop's input method then owns the keyboard), else
// the X display's XKB groups.
std::unique_ptr<InputSourceService> makeInputSourceService(
    const std::optional<std::string>& displayName = std::nullopt,
    std::chrono::milliseconds ibusTimeout = std::chrono::milliseconds(1000));

}  // namespace quorvex::keyboard
