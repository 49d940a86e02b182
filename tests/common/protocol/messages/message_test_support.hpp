#pragma once

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "common/protocol/messages/json_fields.hpp"
#include "common/protocol/messages/wire_frame.hpp"

namespace quorvex::protocol::testing {

inline WireFrame textFrame(const std::string& text) { return WireFrame{text, false}; }

// Serialises a built message, reads it back through a receiver's intake and checks that the
// same typed value comes out.
template <typename Message, typename Intake>
void expectRoundTrip(const Message& sent, const Json& built, Intake&& intake) {
  const std::string wire = toWireText(built);
  const auto received = intake(textFrame(wire));
  ASSERT_TRUE(received.has_value()) << "dropped on receipt: " << wire;
  const auto* typed = std::get_if<Message>(&*received);
  ASSERT_NE(typed, nullptr) << "parsed as another message: " << wire;
  EXPECT_EQ(*typed, sent) << "changed on the way: " << wire;
}

}  // namespace quorvex::protocol::testing
