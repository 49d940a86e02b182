/*
 * Joins the label and the parts in one buffer, derives the key from it, and wipes the buffer
 * before the result is checked, so a failed derivation leaves it wiped too.
 */
#include "sealed_file_key.hpp"

#include "common/protocol/digest.hpp"
#include "common/protocol/vault_constants.hpp"

namespace quorvex {

std::optional<Bytes> deriveSealedFileKey(std::string_view keyLabel, std::string_view salt,
                                         std::initializer_list<std::string_view> parts) {
  Bytes material = bytesOf(keyLabel);
  bool first = true;
  for (std::string_view part : parts) {
    // The label gets no separator of its own: label "L" with parts "a" and "b" gives "La|b".
    if (!first) material.push_back('|');
    material.insert(material.end(), part.begin(), part.end());
    first = false;
  }
  auto key = hkdfSha256(material, bytesOf(salt), bytesOf(kVaultKeyInfo), 32);
  wipe(material);
  if (!key || key->size() != 32) return std::nullopt;
  return std::move(*key);
}

}  // namespace quorvex
