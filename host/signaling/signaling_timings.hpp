#pragma once

#include <chrono>

#include "common/protocol/messages/signaling_messages.hpp"

namespace quorvex::host {

// Every timing of the host's relay link in one place, so tests can shorten them.
struct SignalingTimings {
  std::chrono::milliseconds pingInterval = protocol::signaling::kPingInterval;
  std::chrono::milliseconds reconnectDelay{3'000};
  // A protocol ping without its pong in this time counts as a dead socket.
  std::chrono::milliseconds pongTimeout{5'000};
  // One attempt per REST call, bounded as a whole by this.
  std::chrono::milliseconds restTimeout{60'000};
  std::chrono::milliseconds webSignInPollInterval{1'500};
  int webSignInMaxPolls = 120;
};

}  // namespace quorvex::host
