/*
 * Decides for each datagram whether it is lost, from one process-wide state that the configuring
 * calls and the sending calls share. Starting either mode ends the other and zeroes the drop
 * count; drops() then uses the token bucket when a rate is set and a random draw otherwise. The
 * mutex guards the plain fields, while the two atomics can also be read without it.
 */
#include "tests/common/webrtc/udp_loss.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

namespace quorvex::webrtc::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct LossState {
  std::mutex mutex;
  std::atomic<bool> active{false};
  double fraction = 0;
  std::mt19937 random;
  std::int64_t bitsPerSecond = 0;  // 0: no rate limit
  double bucketBytes = 0;
  std::size_t burstBytes = 0;
  Clock::time_point filledAt{};
  std::atomic<std::uint64_t> dropped{0};
};

LossState& state() {
  static LossState loss;
  return loss;
}

bool isDatagramSocket(int socket) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

void UdpLoss::dropRandomly(double fraction, std::uint32_t seed) {
  auto& loss = state();
  std::lock_guard lock(loss.mutex);
  loss.fraction = fraction;
  // Reseeding restarts the sequence, so the same order of datagrams meets the same losses again.
  loss.random.seed(seed);
  loss.bitsPerSecond = 0;
  loss.dropped = 0;
  loss.active = true;
}

void UdpLoss::limitRate(std::int64_t bitsPerSecond, std::size_t burstBytes) {
  auto& loss = state();
  std::lock_guard lock(loss.mutex);
  loss.fraction = 0;
  loss.bitsPerSecond = bitsPerSecond;
  loss.burstBytes = burstBytes;
  loss.bucketBytes = double(burstBytes);
  loss.filledAt = Clock::now();
  loss.dropped = 0;
  loss.active = true;
}

void UdpLoss::stop() { state().active = false; }

std::uint64_t UdpLoss::dropped() { return state().dropped.load(); }

bool UdpLoss::drops(int socket, std::size_t bytes) {
  auto& loss = state();
  // The flag comes first, so an inactive link costs a send neither a system call nor the lock.
  if (!loss.active.load() || !isDatagramSocket(socket)) return false;
  std::lock_guard lock(loss.mutex);
  bool drop = false;
  if (loss.bitsPerSecond > 0) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - loss.filledAt).count();
    loss.filledAt = now;
    // Refills for the time since the last datagram, capped at the burst: at 800,000 bit/s, 10 ms
    // adds 1,000 bytes. A datagram larger than the burst never fits.
    loss.bucketBytes = std::min(double(loss.burstBytes), loss.bucketBytes + seconds * double(loss.bitsPerSecond) / 8.0);
    drop = loss.bucketBytes < double(bytes);
    // Only a datagram that passes is charged, so a smaller one may still fit after a loss.
    if (!drop) loss.bucketBytes -= double(bytes);
  } else {
    // The draw lies in [0, 1), so a fraction of 0 drops nothing and 1 drops everything.
    drop = std::uniform_real_distribution<double>(0.0, 1.0)(loss.random) < loss.fraction;
  }
  if (drop) ++loss.dropped;
  return drop;
}

}  // namespace quorvex::webrtc::testing
