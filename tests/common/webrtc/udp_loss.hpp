#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvex::webrtc::testing {

// A lossy or narrow link between peers of one test process: datagrams the process sends
// (sendto/sendmsg on UDP sockets, interposed beside OutboundTrafficRecorder) are dropped at
// random, or when they exceed a rate (a policer: what does not fit is lost, nothing queues).
// Reliable streams (TCP) are never touched.
class UdpLoss {
 public:
  // Drops each datagram with probability `fraction`, from a fixed seed.
  static void dropRandomly(double fraction, std::uint32_t seed = 1);
  // Lets through at most `bitsPerSecond`, with a bucket of `burstBytes`.
  static void limitRate(std::int64_t bitsPerSecond, std::size_t burstBytes);
  static void stop();
  static std::uint64_t dropped();

  // For the interposed calls: whether this datagram is lost.
  static bool drops(int socket, std::size_t bytes);
};

}  // namespace quorvex::webrtc::testing
