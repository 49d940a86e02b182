/*
 * Fills a buffer from OpenSSL's RAND_bytes.
 */
#include "secure_random.hpp"

#include <openssl/rand.h>

#include <cstdlib>
#include <limits>

namespace quorvex {

Bytes secureRandomBytes(std::size_t count) {
  Bytes out(count);
  if (count == 0) return out;
  // RAND_bytes takes an int, so a larger count aborts instead of being narrowed.
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    std::abort();
  }
  return out;
}

}  // namespace quorvex
