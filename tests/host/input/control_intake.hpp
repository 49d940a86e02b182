#pragma once

#include <nlohmann/json.hpp>

#include "common/protocol/messages/control_messages.hpp"
#include "host/input/input_control_engine.hpp"

namespace quorvex::testing {

// Hands a message to the engine the way an unlocked session does: through the control
// channel's intake, so what the intake drops never reaches the engine.
inline void deliverControlMessage(host::InputControlEngine& engine, const nlohmann::json& message,
                                  const host::DesktopRect& bounds) {
  const std::string frame = message.dump();
  const auto parsed = protocol::control::parseHostInbound({frame, false}, protocol::hostControlLimit(true));
  if (!parsed) return;
  if (const auto input = host::inputMessageOf(*parsed)) engine.handleInputMessage(*input, bounds);
}

}  // namespace quorvex::testing
