#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/relay/relay_test_support.hpp"

namespace quorvex::testing {

// A host of the account that the test plays itself on the relay's signaling socket, and that
// answers a viewer's offer with a forged answer. Any viewer must end such a session before
// asking for a PIN.
class ForgedHost {
 public:
  using Json = nlohmann::json;

  struct Forgery {
    const char* name;
    bool signedByAnotherKey;
    std::string sentSdp;     // the signature always covers the fingerprint of answerSdp()
    const char* notice;      // what the viewer says when it ends the session
  };
  // Signed by another key, an SDP other than the one signed, an SDP without a fingerprint.
  static std::vector<Forgery> forgeries();

  // Registers "가짜 호스트" in the account (signed in with its password) and puts it online;
  // nothing, with the reason in `failure`, when the relay refused.
  static std::unique_ptr<ForgedHost> join(std::uint16_t relayPort, const std::string& email,
                                          const std::string& password, std::string& failure);

  const relay::testing::TestDevice& device() const { return device_; }
  // One short look each, for the test's own wait (an in-process viewer needs its event loop
  // run meanwhile): an offer that reached it, and whether the viewer told it the session is
  // over ("rtc_hangup").
  std::optional<Json> takeOffer();
  bool takeHangup();
  void answer(const Json& offer, const Forgery& forgery);

 private:
  explicit ForgedHost(std::uint16_t relayPort) : socket_(relayPort) {}

  relay::testing::SignalingClient socket_;
  relay::testing::TestDevice device_;
  relay::testing::TestDevice stranger_ = relay::testing::TestDevice::generate("host");
};

}  // namespace quorvex::testing
