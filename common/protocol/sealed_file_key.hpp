#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "common/protocol/bytes.hpp"

namespace quorvex {

// The 32-byte key of a sealed file: HKDF-SHA-256 (RFC 5869) over the key label followed by
// the parts joined with "|", with the file's salt and the shared info kVaultKeyInfo. Host
// and viewer differ only in their label, salt and parts. Nothing when the derivation fails:
// no file is ever sealed or opened with a stand-in key.
std::optional<Bytes> deriveSealedFileKey(std::string_view keyLabel, std::string_view salt,
                                         std::initializer_list<std::string_view> parts);

}  // namespace quorvex
