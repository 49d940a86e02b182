#pragma once

#include <QLoggingCategory>

namespace quorvex::relay_client {

// Handshake and I/O failures of the relay link, at debug level. Off unless an operator turns
// it on: QT_LOGGING_RULES="quorvex.relay.debug=true". Never carries a token, a code or a
// signature: only what failed, where, and the relay's own words.
Q_DECLARE_LOGGING_CATEGORY(relayLog)

}  // namespace quorvex::relay_client
