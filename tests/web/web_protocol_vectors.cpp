// Prints the shared protocol's own answers for fixed inputs, as one JSON document, so that
// the web viewer's modules are checked against this implementation byte for byte.
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/keyboard/mac_key_codes.hpp"
#include "common/protocol/base64.hpp"
#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/pin_proof.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unicode_text.hpp"

namespace {

using Json = nlohmann::json;
using namespace quorvex;

Bytes fixedBytes(std::size_t size, std::uint8_t start) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(start + 7 * i);
  return bytes;
}

Json statements() {
  Json list = Json::array();
  list.push_back({{"kind", "registration"},
                  {"args", {"acct_42", "web", "viewer", std::string(64, 'a'), 1767225600}},
                  {"text", registrationStatement("acct_42", "web", "viewer", std::string(64, 'a'), 1767225600)}});
  list.push_back({{"kind", "wsAuth"},
                  {"args", {"nonce:with|marks", "dev_1", 1700000000}},
                  {"text", wsAuthStatement("nonce:with|marks", "dev_1", 1700000000)}});
  list.push_back({{"kind", "dtlsOffer"},
                  {"args", {"grant_1", "grant_1", "host_9", "viewer_3", "sha-256 AB:CD"}},
                  {"text", dtlsOfferStatement("grant_1", "grant_1", "host_9", "viewer_3", "sha-256 AB:CD")}});
  list.push_back({{"kind", "dtlsAnswer"},
                  {"args", {"sess_1", "host_9", "viewer_3", "sha-256 AB:CD", "sha-256 EF:01"}},
                  {"text", dtlsAnswerStatement("sess_1", "host_9", "viewer_3", "sha-256 AB:CD", "sha-256 EF:01")}});
  list.push_back({{"kind", "pinProof"},
                  {"args", {"sess_1", "sha-256 AB:CD", "sha-256 EF:01", "bm9uY2U="}},
                  {"text", pinProofMessage("sess_1", "sha-256 AB:CD", "sha-256 EF:01", "bm9uY2U=")}});
  list.push_back({{"kind", "registration"},
                  {"args", {"계정", "linux", "host", "", -5}},
                  {"text", registrationStatement("계정", "linux", "host", "", -5)}});
  return list;
}

Json fingerprints() {
  const std::string fp = "sha-256 0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";
  const std::vector<std::string> sdps = {
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=fingerprint:" + fp +
          "\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint:" + fp + "\r\n",
      "a=fingerprint:SHA-256 ab:cd:ef\na=fingerprint:sha-1 01:02\n",
      "a=FINGERPRINT:sha-512 aa:bb\r\n  a=fingerprint:sha-256 cc:dd  \r\n",
      "a=fingerprint: sha-256 AA:BB\r\n",
      "a=fingerprint:sha-256\r\n",
      "a=fingerprint:sha-256 AA:GG\r\n",
      "a=fingerprint:sha-256 AA:BB\ra=fingerprint:sha-1 CC\r\n",
      "a=fingerprint:sha-256 AA:BB\xE2\x80\xA8" "a=fingerprint:sha-1 CC\n",
      "a=fingerprint:sha_256 AA:BB\n",
      "a=fingerprint:sha-256\tAA:BB\n",
      "a=fingerprint:\n",
      "",
      "no fingerprint here\r\nm=video 9\r\n",
  };
  Json list = Json::array();
  for (const std::string& sdp : sdps) {
    list.push_back({{"sdp", sdp}, {"canonical", extractCanonicalDtlsFp(sdp, DtlsFingerprintReader::Viewer)}});
  }
  return list;
}

Json base64Cases() {
  Json list = Json::array();
  for (const char* text : {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zh==", "Zm9", "A===", "AB=C", "Zm9v\n", "Zm-v",
                           "____", "+/+/", "Zg"}) {
    const auto decoded = decodeBase64(text);
    Json entry{{"text", text}, {"valid", decoded.has_value()}};
    if (decoded) entry["hex"] = toHexLower(*decoded);
    list.push_back(entry);
  }
  Json encoded = Json::array();
  for (std::size_t size : {0, 1, 2, 3, 31, 32, 33}) {
    const Bytes bytes = fixedBytes(size, 250);
    encoded.push_back({{"hex", toHexLower(bytes)}, {"standard", encodeBase64(bytes)}, {"url", encodeBase64Url(bytes)}});
  }
  return Json{{"decode", list}, {"encode", encoded}};
}

Json keys() {
  const Bytes seed = fixedBytes(32, 3);
  const Bytes publicKey = *ed25519PublicKeyFromSeed(seed);
  const std::string message = dtlsAnswerStatement("sess_1", "host_9", "viewer_3", "sha-256 AB:CD", "sha-256 EF:01");
  const std::string signature = signatureText(*ed25519Sign(seed, message));
  return Json{{"seedHex", toHexLower(seed)},
              {"publicKey", publicKeyText(publicKey)},
              {"fingerprint", keyFingerprintHex(publicKey)},
              {"message", message},
              {"signature", signature},
              {"verifies", verifyEd25519Signature(publicKeyText(publicKey), keyFingerprintHex(publicKey), message, signature)}};
}

Json pinProofs() {
  struct Case {
    std::string host;
    std::int64_t iterations;
    std::string nonce;
    std::string salt;
    std::string sessionId;
    std::string pin;
    std::string viewer;
  };
  const std::string salt = encodeBase64(fixedBytes(16, 11));
  const std::vector<Case> cases = {
      {"sha-256 EF:01", 120'000, "bm9uY2UtMQ==", salt, "grant_7", "123456", "sha-256 AB:CD"},
      {"sha-256 EF:01", 100'000, "n2", salt, "sess_1700000000000", " 654321\n", "sha-256 AB:CD"},
      {"sha-256 EF:01", 100'000, "n2", salt, "sess_1700000000000", "654321", "sha-256 AB:CD"},
      {"sha-256 EF:01", 100'000, "n2", salt, "s", "\xE3\x80\x80" "000000\xC2\xA0", "v"},
      {"sha-256 EF:01", 99'999, "n", salt, "s", "123456", "v"},
      {"sha-256 EF:01", 600'001, "n", salt, "s", "123456", "v"},
      {"sha-256 EF:01", 100'000, "", salt, "s", "123456", "v"},
      {"", 100'000, "n", salt, "s", "123456", "v"},
      {"h", 100'000, "n", salt, "", "123456", "v"},
      {"h", 100'000, "n", salt, "s", "123456", ""},
      {"h", 100'000, "n", "not base64!", "s", "123456", "v"},
  };
  Json list = Json::array();
  for (const Case& c : cases) {
    auto proof = computeScramV2PinProof(c.host, c.iterations, c.nonce, c.salt, c.sessionId, c.pin, c.viewer);
    Json entry{{"host", c.host}, {"iterations", c.iterations}, {"nonce", c.nonce}, {"salt", c.salt},
               {"sessionId", c.sessionId}, {"pin", c.pin}, {"viewer", c.viewer}};
    if (proof) {
      entry["proof"] = proof.value();
    } else {
      entry["error"] = proof.error().description;
    }
    list.push_back(entry);
  }
  return list;
}

Json trims() {
  Json list = Json::array();
  for (const char* text : {" 12 ", "\t\n\v\f\r123\r\n", "\xC2\x85" "1\xC2\xA0", "\xE2\x80\x80" "1\xE2\x80\x8A",
                           "\xE3\x80\x80" "x\xE2\x80\xAF", "\xEF\xBB\xBF" "1", "\xE2\x80\x8B" "1", "\xE1\x9A\x80" "1\xE2\x81\x9F",
                           "\xE2\x80\xA8" "1\xE2\x80\xA9", "a b"}) {
    list.push_back({{"text", text}, {"trimmed", std::string(trimUnicodeWhitespace(text))}});
  }
  return list;
}

Json keymap() {
  Json map = Json::object();
  for (int virtualKey = 0; virtualKey < 256; ++virtualKey) {
    const auto code = keyboard::macKeyCodeToW3c(static_cast<std::uint16_t>(virtualKey));
    if (!code.empty()) map[std::string(code)] = virtualKey;
  }
  Json lookups = Json::object();
  for (const auto& [code, virtualKey] : map.items()) lookups[code] = *keyboard::w3cToMacKeyCode(code);
  lookups["KanaMode"] = *keyboard::w3cToMacKeyCode("KanaMode");
  return Json{{"codes", lookups}, {"size", keyboard::w3cKeyMapSize()}};
}

}  // namespace

int main() {
  const Json vectors{{"labels",
                      {{"registration", kRegistrationLabel},
                       {"wsAuth", kWsAuthLabel},
                       {"dtlsOffer", kDtlsOfferLabel},
                       {"dtlsAnswer", kDtlsAnswerLabel},
                       {"pinProof", kPinProofLabel}}},
                     {"statements", statements()},
                     {"fingerprints", fingerprints()},
                     {"base64", base64Cases()},
                     {"keys", keys()},
                     {"pinProofs", pinProofs()},
                     {"trims", trims()},
                     {"keymap", keymap()}};
  std::cout << vectors.dump(1) << "\n";
  return 0;
}
