/*
 * Defines the log category, with info as its lowest enabled level.
 */
#include "relay_client_log.hpp"

namespace quorvex::relay_client {

Q_LOGGING_CATEGORY(relayLog, "quorvex.relay", QtInfoMsg)

}  // namespace quorvex::relay_client
