/*
 * Converts the host's state and its sealed secrets to JSON bytes and back. Encoding assigns keys
 * to an ordered object one by one, so the output keeps that order. Decoding parses the bytes
 * without exceptions, then pulls the keys through one ObjectReader, which remembers a failed read.
 * The decoders therefore test ok() once, after the last read, and return either a complete struct
 * or nothing.
 */
#include "host_persisted_state.hpp"

#include <nlohmann/json.hpp>

namespace quorvex::host {
namespace {

using OrderedJson = nlohmann::ordered_json;


// An absent value writes no key at all, not a null. A value that is present but empty is still
// written, so the two stay distinct after a round trip.
template <typename T>
void putOptional(OrderedJson& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// Reads the keys of one JSON object; any key of the wrong type spoils the whole decode.
class ObjectReader {
 public:
  // Keeps only a reference, so the JSON object must outlive the reader. Both decoders hold it in a
  // local for that reason.
  explicit ObjectReader(const nlohmann::json& object) : object_(object) {}

  // Ask this after the last read. When it is false, some of the values already returned are mere
  // placeholders.
  bool ok() const { return ok_; }

  std::string requiredString(const char* key) {
    const auto it = object_.find(key);
    // Missing, null and wrongly typed all fail here, but an empty string passes. The loader relies
    // on that, because the state file holds an empty private key.
    if (it == object_.end() || !it->is_string()) return fail<std::string>();
    return it->get<std::string>();
  }

  std::int64_t requiredInteger(const char* key) {
    const auto it = object_.find(key);
    // The check must come before get(), which would convert a fraction or an oversized unsigned
    // number without complaint.
    if (it == object_.end() || !isInt64(*it)) return fail<std::int64_t>();
    return it->get<std::int64_t>();
  }

  std::optional<std::string> optionalString(const char* key) {
    const auto it = object_.find(key);
    // A missing key and a null both mean absent and leave ok_ alone; only a value of another type
    // fails the decode.
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return fail<std::optional<std::string>>();
    return it->get<std::string>();
  }

  std::optional<std::int64_t> optionalInteger(const char* key) {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (!isInt64(*it)) return fail<std::optional<std::int64_t>>();
    return it->get<std::int64_t>();
  }

 private:
  // The parser stores non-negative integers as unsigned, so these need an upper bound:
  // 9223372036854775807 passes and 9223372036854775808 does not. Negative integers are stored
  // signed and skip the bound. 5.0 is a float and is refused.
  static bool isInt64(const nlohmann::json& value) {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() || value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
  }

  template <typename T>
  T fail() {
    // Nothing sets the flag back to true, so a later good read cannot hide an earlier bad one.
    ok_ = false;
    return T{};
  }

  const nlohmann::json& object_;
  bool ok_ = true;
};

std::optional<nlohmann::json> parseObject(const Bytes& json) {
  // With exceptions off, malformed text gives a discarded value. That is not an object, so the
  // next test rejects it together with arrays and bare numbers.
  auto parsed = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

Bytes bytesOfJson(const OrderedJson& object) { return bytesOf(object.dump()); }

}  // namespace

// The salt is needed in either case; beside it, the stored key or the older verifier is enough.
// Empty strings count as missing.
bool HostPersistedState::hasPinConfigured() const {
  return hasText(pinSaltBase64) && (hasText(pinStoredKeyBase64) || hasText(pinVerifierBase64));
}

Bytes encodeHostPersistedState(const HostPersistedState& state) {
  OrderedJson object = OrderedJson::object();
  object["serverHttpBase"] = state.serverHttpBase;
  object["serverWsUrl"] = state.serverWsUrl;
  putOptional(object, "accessToken", state.accessToken);
  putOptional(object, "accountId", state.accountId);
  putOptional(object, "displayName", state.displayName);
  putOptional(object, "deviceId", state.deviceId);
  object["deviceName"] = state.deviceName;
  object["privateKeyRawBase64"] = state.privateKeyRawBase64;
  putOptional(object, "pinSaltBase64", state.pinSaltBase64);
  putOptional(object, "pinVerifierBase64", state.pinVerifierBase64);
  putOptional(object, "pinStoredKeyBase64", state.pinStoredKeyBase64);
  object["pinIterations"] = state.pinIterations;
  putOptional(object, "failedPinAttempts", state.failedPinAttempts);
  putOptional(object, "pinLockoutUntilEpoch", state.pinLockoutUntilEpoch);
  return bytesOfJson(object);
}

std::optional<HostPersistedState> decodeHostPersistedState(const Bytes& json) {
  const auto object = parseObject(json);
  if (!object) return std::nullopt;
  ObjectReader reader(*object);
  HostPersistedState state;
  state.serverHttpBase = reader.requiredString("serverHttpBase");
  state.serverWsUrl = reader.requiredString("serverWsUrl");
  state.accessToken = reader.optionalString("accessToken");
  state.accountId = reader.optionalString("accountId");
  state.displayName = reader.optionalString("displayName");
  state.deviceId = reader.optionalString("deviceId");
  state.deviceName = reader.requiredString("deviceName");
  state.privateKeyRawBase64 = reader.requiredString("privateKeyRawBase64");
  state.pinSaltBase64 = reader.optionalString("pinSaltBase64");
  state.pinVerifierBase64 = reader.optionalString("pinVerifierBase64");
  state.pinStoredKeyBase64 = reader.optionalString("pinStoredKeyBase64");
  // Required although the struct has a default: a file without this key fails to decode as a
  // whole.
  state.pinIterations = reader.requiredInteger("pinIterations");
  state.failedPinAttempts = reader.optionalInteger("failedPinAttempts");
  state.pinLockoutUntilEpoch = reader.optionalInteger("pinLockoutUntilEpoch");
  if (!reader.ok()) return std::nullopt;
  return state;
}

Bytes encodeHostSealedSecrets(const HostSealedSecrets& secrets) {
  OrderedJson object = OrderedJson::object();
  object["privateKeyRawBase64"] = secrets.privateKeyRawBase64;
  putOptional(object, "accessToken", secrets.accessToken);
  putOptional(object, "pinStoredKeyBase64", secrets.pinStoredKeyBase64);
  return bytesOfJson(object);
}

std::optional<HostSealedSecrets> decodeHostSealedSecrets(const Bytes& json) {
  const auto object = parseObject(json);
  if (!object) return std::nullopt;
  ObjectReader reader(*object);
  HostSealedSecrets secrets;
  secrets.privateKeyRawBase64 = reader.requiredString("privateKeyRawBase64");
  secrets.accessToken = reader.optionalString("accessToken");
  secrets.pinStoredKeyBase64 = reader.optionalString("pinStoredKeyBase64");
  if (!reader.ok()) return std::nullopt;
  return secrets;
}

}  // namespace quorvex::host
