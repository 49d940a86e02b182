/*
 * Feeds each input as one text frame to the host, viewer and relay signaling parsers. Whatever one
 * of them accepts is rebuilt as JSON and read again by the same parser, and a different result
 * aborts the run.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/protocol/messages/signaling_messages.hpp"
#include "reparse_check.hpp"

using namespace quorvex::protocol;
using namespace quorvex::protocol::signaling;

namespace {

struct Rebuild {
  // An unknown message has nothing to rebuild from; nullopt makes expectStableReparse return
  // without checking it. This overload and the next win over the template because a non-template
  // match is preferred.
  std::optional<Json> operator()(const UnknownMessage&) const { return std::nullopt; }
  // This toJson needs to be told who sends the candidate; Viewer is used whichever parser produced
  // the message.
  std::optional<Json> operator()(const RtcIceSent& ice) const { return ice.toJson(CandidateSender::Viewer); }
  template <typename Message>
  std::optional<Json> operator()(const Message& message) const {
    return message.toJson();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const WireFrame frame{payload, false};

  const auto host = parseHostInbound(frame);
  fuzzing::expectStableReparse(host, kHostSignalingFrameLimit, parseHostInbound, Rebuild{});

  const auto viewer = parseViewerInbound(frame);
  fuzzing::expectStableReparse(viewer, kViewerSignalingFrameLimit, parseViewerInbound, Rebuild{});

  const auto relayIntake = [](WireFrame f) { return parseRelayInbound(f); };
  const auto relay = relayIntake(frame);
  fuzzing::expectStableReparse(relay, kHostSignalingFrameLimit, relayIntake, Rebuild{});

  // Binary frames are never messages.
  if (parseHostInbound(WireFrame{payload, true}) || parseViewerInbound(WireFrame{payload, true})) std::abort();
  return 0;
}
