#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/protocol/messages/framing_limits.hpp"
#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/messages/wire_frame.hpp"

namespace quorvex::protocol::fuzzing {

// Whatever a parser accepts, its builder must write back in a form that the same intake
// reads as the same value. A frame whose rebuilt text outgrows the limit is not checked.
template <typename Inbound, typename Intake, typename Build>
void expectStableReparse(const std::optional<Inbound>& parsed, FrameLimit limit, Intake&& intake, Build&& build) {
  if (!parsed) return;
  const std::optional<Json> built = std::visit(build, *parsed);
  if (!built) return;
  const std::string wire = toWireText(*built);
  if (!fitsFrameLimit(wire, limit)) return;
  const std::optional<Inbound> again = intake(WireFrame{wire, false});
  if (!again || !(*again == *parsed)) std::abort();
}

}  // namespace quorvex::protocol::fuzzing
