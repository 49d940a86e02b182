#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "common/relay_client/relay_rest_transport.hpp"

namespace quorvex::relay_client {

// Whether a Quorvex relay answers at `restBase`: one GET of "/healthz" through the bounded
// transport, true for HTTP 200 with {"ok": true}. Used before a typed relay address is kept.
// `done` runs once, later, on the transport's thread.
void checkRelayHealth(RelayRestTransport& transport, const QString& restBase, std::chrono::milliseconds timeout,
                      std::function<void(bool answers)> done);

}  // namespace quorvex::relay_client
