#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/viewer/session/session_fakes.hpp"
#include "viewer/app/screens/session/remote_session_view_model.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

namespace quorvex::viewer::testing {

using namespace std::chrono_literals;

// A session against fakes, and the host's part of the handshake played by the test.
inline constexpr std::int64_t kNow = 1'700'000'000'000;
inline constexpr const char* kHostId = "host-1";
inline constexpr const char* kGrantId = "grant-42";
inline constexpr const char* kPin = "482913";
// Goes into the answer's SDP and, through answerFp(), into the signed statement, hostDtlsFp and
// the challenge, so these agree on one value.
inline constexpr const char* kAnswerFingerprintLine =
    "a=fingerprint:sha-256 11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00";

inline Json approvalWithGrant() {
  return Json{{"requestId", "req-1"}, {"grantId", kGrantId}, {"grantToken", "token-1"}, {"durationSec", 600}};
}

class SessionViewModelTest : public ::testing::Test {
 protected:
  // `start` false leaves the start to a screen that takes the session over.
  void open(const Json& approval = approvalWithGrant(), bool start = true) {
    close();
    auto link = std::make_unique<FakePeerLink>();
    link_ = link.get();
    model = std::make_unique<RemoteSessionViewModel>(
        RemoteSessionViewModel::Dependencies{services, std::move(link), clipboard, windowPort, [this] { return now; },
                                             timings},
        host, SessionApproval::fromJson(approval));
    QObject::connect(model.get(), &RemoteSessionViewModel::left, [this](const QString& message) { leftWith = message; });
    QObject::connect(model.get(), &RemoteSessionViewModel::toastRequested,
                     [this](const QString& text) { toasts.push_back(text); });
    QObject::connect(model.get(), &RemoteSessionViewModel::shakeRequested, [this] { ++shakes; });
    session = model.get();
    if (start) model->start();
  }

  std::string localFp() const { return ViewerCryptoIdentity::extractCanonicalDtlsFp(link_->offer); }
  std::string answerFp() const {
    return ViewerCryptoIdentity::extractCanonicalDtlsFp(FakePeerLink::offerSdp(kAnswerFingerprintLine));
  }

  // The host's answer as the relay delivers it, signed the way the host signs it.
  Json answer(const TestHostKey& signer) const {
    const std::string statement =
        dtlsAnswerStatement(vm().connection().sessionId(), kHostId, *services.deviceId, localFp(), answerFp());
    return Json{{"type", "rtc_answer"},
                {"sessionId", vm().connection().sessionId()},
                {"fromHostId", kHostId},
                {"sdp", {{"type", "answer"}, {"sdp", FakePeerLink::offerSdp(kAnswerFingerprintLine)}}},
                {"dtlsSignature", signer.sign(statement)},
                {"hostDtlsFp", answerFp()}};
  }

  void acceptAnswer() {
    services.deliver(answer(hostKey));
    ASSERT_EQ(vm().connection().connectStep(), 2) << leftWith.value_or("").toStdString();
  }

  Json challenge(int iterations = 100'000) const {
    return Json{{"type", "pin_challenge"}, {"scheme", "scram_v2"},    {"salt", "c2FsdHNhbHRzYWx0"},
                {"nonce", "bm9uY2Vub25jZQ=="}, {"iterations", iterations}, {"sessionId", vm().connection().sessionId()},
                {"viewerDtlsFp", localFp()}, {"hostDtlsFp", answerFp()},  {"logicalWidth", 1280},
                {"logicalHeight", 800},       {"platform", "linux"}};
  }

  void typePin(const std::string& pin) {
    for (char digit : pin) vm().pin().tapDigit(digit - '0');
  }

  // No PIN is typed here: the test, as host, simply reports pin_ok. Its 1920 by 1080 screen
  // differs from the challenge's 1280 by 800, which tells the two messages apart.
  void unlock() {
    acceptAnswer();
    link_->deliver(challenge());
    link_->deliver(Json{{"type", "pin_ok"}, {"platform", "linux"}, {"logicalWidth", 1920}, {"logicalHeight", 1080}});
    ASSERT_TRUE(vm().unlocked());
  }

  std::vector<Json> sentControl(const std::string& type) const {
    std::vector<Json> matching;
    for (const Json& message : link_->channel.sentMessages()) {
      if (message.value("type", "") == type) matching.push_back(message);
    }
    return matching;
  }

  // The session under test, whether the test holds it or a screen does.
  RemoteSessionViewModel& vm() const { return model ? *model : *session; }

  void close() {
    model.reset();
    session = nullptr;
  }

  std::string leftText() const { return leftWith.value_or("(still open)").toStdString(); }

  // Fast timers; the tests tick by hand, and a host that leaves pings unanswered is only
  // given up on where a test asks for it.
  static RemoteSessionViewModel::Timings testTimings() {
    RemoteSessionViewModel::Timings timings;
    timings.controlPing = 20ms;
    timings.clipboardPoll = 20ms;
    timings.tick = 1h;
    // At one ping every 20 ms, a million unanswered pings take more than five hours.
    timings.unansweredPingLimit = 1'000'000;
    return timings;
  }

  // The session reads this through a callback, so assigning to it moves the session's clock.
  std::int64_t now = kNow;
  RemoteSessionViewModel::Timings timings = testTimings();
  // Must stay declared above `host`, whose initialiser reads the key.
  TestHostKey hostKey;
  RemoteHostDevice host{kHostId, "서재 PC", "linux", hostKey.publicKeyText(), hostKey.fingerprint(), true, ""};
  FakeSessionServices services;
  FakeClipboard clipboard;
  FakeWindow window;
  SessionWindowPort* windowPort = &window;
  FakePeerLink* link_ = nullptr;
  std::unique_ptr<RemoteSessionViewModel> model;
  RemoteSessionViewModel* session = nullptr;
  std::optional<QString> leftWith;
  std::vector<QString> toasts;
  int shakes = 0;
};

}  // namespace quorvex::viewer::testing
