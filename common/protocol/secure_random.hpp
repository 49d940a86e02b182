#pragma once

#include <cstddef>

#include "bytes.hpp"

namespace quorvex {

// Bytes from the system's cryptographically secure generator. Aborts if the generator
// fails: every caller uses these bytes as key material or nonces, and a weak value is worse than none.
Bytes secureRandomBytes(std::size_t count);

}  // namespace quorvex
