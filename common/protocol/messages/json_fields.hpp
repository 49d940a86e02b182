#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvex::protocol {

using Json = nlohmann::json;

// Readers for one key of a message object. Each gives nothing when the key is missing,
// null, or of another JSON type, so a caller decides per key whether that drops the
// message or means "use the default".

std::optional<std::string> textField(const Json& object, std::string_view key);

// A JSON integer. Positive integers beyond the signed 64-bit range arrive as unsigned and
// are saturated to the maximum rather than wrapped; fractional numbers are not integers.
std::optional<std::int64_t> integerField(const Json& object, std::string_view key);

// Any finite JSON number, integer or fractional.
std::optional<double> numberField(const Json& object, std::string_view key);

// Any finite JSON number converted to an integer by cutting off the fraction, as the viewer
// reads geometry and counters. Nothing when the value lies outside the signed 64-bit range.
std::optional<std::int64_t> truncatedNumberField(const Json& object, std::string_view key);
std::optional<std::int64_t> truncatedNumber(const Json& value);

std::optional<bool> booleanField(const Json& object, std::string_view key);

// A flag counts only when it is the boolean true.
bool flagField(const Json& object, std::string_view key);

// Pointers into object, or null: the value must be an object, respectively a list.
const Json* objectField(const Json& object, std::string_view key);
const Json* listField(const Json& object, std::string_view key);

// A list whose every element is text; a list with any other element counts as malformed.
std::optional<std::vector<std::string>> textListField(const Json& object, std::string_view key);

// The message's "type" when the object has a text one.
std::optional<std::string> messageType(const Json& object);

// A new message object carrying only its "type".
Json messageObject(std::string_view type);

// Sets key only when value holds something: absent optional keys stay out of the message.
template <typename T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
}

// Serialises a message for a text frame. Text that is not valid UTF-8 (a file name from
// disk, say) is replaced rather than thrown on.
std::string toWireText(const Json& message);

}  // namespace quorvex::protocol
