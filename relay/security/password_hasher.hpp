#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::relay {

// scrypt (memory-hard) with a random salt per password. The encoded form carries its own
// parameters, so they can be raised without breaking stored hashes:
// "scrypt$N$r$p$salt$hash", salt and hash in standard Base64.
// N=2^15, r=8, p=3 is one of the current recommended settings; it costs as much work as
// N=2^17 with p=1 but a quarter of the memory (32 MiB), which keeps the relay's budget of
// concurrent hashes affordable.
class PasswordHasher {
 public:
  static constexpr std::uint64_t kCostN = 1u << 15;
  static constexpr std::uint32_t kBlockSizeR = 8;
  static constexpr std::uint32_t kParallelP = 3;

  // Nothing when the library refuses (out of memory); callers answer with a server fault.
  static std::optional<std::string> hash(std::string_view password);
  // Constant-time comparison; malformed stored text is a mismatch.
  static bool verify(std::string_view password, std::string_view encoded);
  // True for a stored hash made with other parameters: it is replaced at the next sign-in.
  static bool needsRehash(std::string_view encoded);
};

}  // namespace quorvex::relay
