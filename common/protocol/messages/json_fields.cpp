/*
 * Reads single keys out of parsed JSON messages and writes messages back as text. The keyed
 * readers share one lookup that turns a non-object or a missing key into a null pointer, then
 * check the JSON type and return the value or nothing. Text such as "5" is not read as a number.
 * No state is kept between calls, but the object and list readers return pointers into the
 * caller's message, which must outlive them.
 */
#include "json_fields.hpp"

#include <cmath>
#include <limits>

namespace quorvex::protocol {
namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  return &*found;
}

std::optional<double> finiteNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// The unsigned test must come first, because is_number_integer is also true for unsigned values
// and reading a large one as signed would wrap. For example, 9223372036854775808 comes back as
// 9223372036854775807.
std::optional<std::int64_t> integerValue(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(unsignedValue > kMax ? kMax : unsignedValue);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> textField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> integerField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value == nullptr ? std::nullopt : integerValue(*value);
}

std::optional<double> numberField(const Json& object, std::string_view key) {
  return finiteNumber(member(object, key));
}

std::optional<std::int64_t> truncatedNumber(const Json& value) {
  // Integers skip the double path, which could round values above 2^53.
  if (value.is_number_integer()) return integerValue(value);
  const auto number = finiteNumber(&value);
  if (!number) return std::nullopt;
  const double truncated = std::trunc(*number);
  // 2^63 is exactly representable; anything at or beyond it would overflow the cast.
  constexpr double kLimit = 9223372036854775808.0;
  // The lower bound is inclusive because -2^63 itself fits. In range, 2.9 becomes 2 and -2.9
  // becomes -2.
  if (truncated >= kLimit || truncated < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

std::optional<std::int64_t> truncatedNumberField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  return truncatedNumber(*value);
}

std::optional<bool> booleanField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

bool flagField(const Json& object, std::string_view key) {
  return booleanField(object, key).value_or(false);
}

const Json* objectField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

const Json* listField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

// One element that isn't text discards the whole list, while an empty list gives an empty vector
// rather than nothing.
std::optional<std::vector<std::string>> textListField(const Json& object, std::string_view key) {
  const Json* list = listField(object, key);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(list->size());
  for (const Json& element : *list) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

std::optional<std::string> messageType(const Json& object) { return textField(object, "type"); }

Json messageObject(std::string_view type) {
  Json object = Json::object();
  object["type"] = std::string(type);
  return object;
}

std::string toWireText(const Json& message) {
  // The output is one compact line with non-ASCII characters left as UTF-8 instead of escaped. The
  // replace handler puts U+FFFD where bytes are invalid; the default handler would throw.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvex::protocol
