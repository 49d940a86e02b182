#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "json_fields.hpp"

namespace quorvex::protocol {

// The one way a receiver acts on a parsed message: std::visit with one handler per type,
//   std::visit(Overloaded{[](const AuthOk&) {...}, [](const auto&) {}}, message);
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Result of matching one message object against a receiver's list of message types.
template <typename Target>
struct CatalogueOutcome {
  bool known = false;             // some listed type has this "type"
  std::optional<Target> parsed;   // empty when unknown, or known but malformed
};

template <typename Target, typename... Messages>
CatalogueOutcome<Target> parseAnyOf(const Json& message) {
  CatalogueOutcome<Target> outcome;
  const std::string type = messageType(message).value_or("");
  const auto tryOne = [&]<typename Message>() {
    if (outcome.known || type != Message::kType) return;
    outcome.known = true;
    if (auto parsed = Message::fromJson(message)) outcome.parsed.emplace(std::move(*parsed));
  };
  (tryOne.template operator()<Messages>(), ...);
  return outcome;
}

template <typename Target, typename Alternatives>
struct CatalogueParser;

template <typename Target, typename... Messages>
struct CatalogueParser<Target, std::variant<Messages...>> {
  static CatalogueOutcome<Target> parse(const Json& message) {
    return parseAnyOf<Target, Messages...>(message);
  }
};

// Parses message as whichever alternative of the variant Alternatives its "type" names,
// giving a Target (the same variant, or a wider one).
template <typename Target, typename Alternatives>
CatalogueOutcome<Target> parseCatalogueMessage(const Json& message) {
  return CatalogueParser<Target, Alternatives>::parse(message);
}

}  // namespace quorvex::protocol
