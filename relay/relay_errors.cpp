/*
 * Logs the store's own description for the operator and returns a generic 500.
 */
#include "relay/relay_errors.hpp"

#include "relay/relay_log.hpp"

namespace quorvex::relay {

Error serverFault(const Error& cause) {
  logRelayProblem("store fault: " + cause.description);
  return apiError(500, texts::kServerFault);
}

}  // namespace quorvex::relay
