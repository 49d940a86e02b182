/*
 * Feeds each input as one text frame to the host and viewer control parsers and aborts when a rule
 * is broken: what the locked host limit accepts the unlocked one must accept too, an accepted
 * message must survive being rebuilt and parsed again, and binary frames must be refused.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/protocol/messages/control_messages.hpp"
#include "reparse_check.hpp"

using namespace quorvex::protocol;
using namespace quorvex::protocol::control;

namespace {

// One template serves each message type of the inbound variants, so a type without toJson fails to
// compile.
struct Rebuild {
  template <typename Message>
  std::optional<Json> operator()(const Message& message) const {
    return message.toJson();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const WireFrame frame{payload, false};

  const auto lockedIntake = [](WireFrame f) { return parseHostInbound(f, hostControlLimit(false)); };
  const auto unlockedIntake = [](WireFrame f) { return parseHostInbound(f, hostControlLimit(true)); };
  const auto locked = lockedIntake(frame);
  const auto unlocked = unlockedIntake(frame);
  // The locked limit is the stricter one: whatever passes it passes unlocked as well.
  if (locked && !unlocked) std::abort();
  fuzzing::expectStableReparse(unlocked, kHostUnlockedControlLimit, unlockedIntake, Rebuild{});

  const auto viewer = parseViewerInbound(frame);
  fuzzing::expectStableReparse(viewer, kViewerControlLimit, parseViewerInbound, Rebuild{});

  // The wider host limit is used here, so a refusal does not hang on the locked one.
  if (parseHostInbound(WireFrame{payload, true}, hostControlLimit(true)) || parseViewerInbound(WireFrame{payload, true})) {
    std::abort();
  }
  return 0;
}
