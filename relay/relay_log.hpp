#pragma once

#include <string_view>

namespace quorvex::relay {

// One line to standard error for the operator. Callers pass no secret: never a token, code,
// password or signature, only what went wrong and where.
void logRelayProblem(std::string_view text);

}  // namespace quorvex::relay
