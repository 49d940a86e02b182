#include "relay/relay_log.hpp"

#include <iostream>
#include <mutex>

namespace quorvex::relay {

void logRelayProblem(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "QuorvexRelay: " << text << std::endl;
}

}  // namespace quorvex::relay
