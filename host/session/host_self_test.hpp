#pragma once

#include <chrono>
#include <string>

#include "common/protocol/result.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/session/session_engines.hpp"

namespace quorvex::host {

// Checks, with no network, viewer or screen, that this computer's cryptography, PIN
// verifier, channel binding, WebRTC stack and session teardown work. Answers the one line
// to print, or the first failure. Needs a running Qt application object; run it against a
// store in self-test mode so nothing reaches the real state.
Result<std::string> runHeadlessSelfTest(HostIdentityStore& store, SessionEngineFactory& engines,
                                        std::chrono::milliseconds offerTimeout = std::chrono::seconds(5));

}  // namespace quorvex::host
