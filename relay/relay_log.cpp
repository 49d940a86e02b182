/*
 * Writes one line at a time under a mutex, after withSecretsHidden has gone over the text.
 */
#include "relay/relay_log.hpp"

#include <iostream>
#include <mutex>
#include <string>

#include "relay/redacted_url.hpp"

namespace quorvex::relay {

void logRelayProblem(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "QuorvexRelay: " << withSecretsHidden(std::string(text)) << std::endl;
}

}  // namespace quorvex::relay
