/*
 * Plays the host's side of a session handshake by hand: it signs in over HTTP, registers a
 * generated device, authenticates that device on the signaling socket, and then answers an offer
 * with an SDP and a signature that do not belong together. join() has to succeed first, because
 * answer() signs with the device id that the relay assigned there. A test polls takeOffer() and
 * passes the message it got to answer() with one entry of forgeries().
 */
#include "tests/e2e/forged_host.hpp"

#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/signed_statements.hpp"
#include "common/protocol/unix_time.hpp"
#include "viewer/app/screens/session/session_texts.hpp"

namespace quorvex::testing {
namespace {

using namespace std::chrono_literals;
using relay::testing::httpRequest;

const std::string kSdpHeader =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";

std::string answerSdp() {
  return kSdpHeader +
         "a=fingerprint:sha-256 11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:"
         "DD:EE:FF:00\r\n";
}

}  // namespace

std::vector<ForgedHost::Forgery> ForgedHost::forgeries() {
  namespace texts = viewer::session_texts;
  // Differs from answerSdp() only in the first fingerprint byte (11 becomes 99) and the last (00
  // becomes 99). It is still a well-formed SHA-256 fingerprint, so only a comparison with the
  // signed one can tell them apart.
  const std::string swapped =
      kSdpHeader +
      "a=fingerprint:sha-256 99:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:"
      "EE:FF:99\r\n";
  return {
      {"signed by another key", true, answerSdp(), texts::kAnswerSignatureRejected},
      {"SDP swapped on the way", false, swapped, texts::kAnswerSignatureRejected},
      {"SDP without a fingerprint", false, kSdpHeader, texts::kAnswerFingerprintRejected},
  };
}

std::unique_ptr<ForgedHost> ForgedHost::join(std::uint16_t relayPort, const std::string& email,
                                             const std::string& password, std::string& failure) {
  const auto login = httpRequest(relayPort, "POST", "/v1/remote/auth/reviewer-login",
                                 Json{{"email", email}, {"password", password}}.dump(), "",
                                 {{"Content-Type", "application/json"}});
  // Missing fields become empty strings, so the one check below covers both a refusal and an
  // incomplete answer.
  const std::string token = login.json().value("accessToken", "");
  const std::string accountId = login.json().value("account", Json::object()).value("accountId", "");
  if (token.empty() || accountId.empty()) {
    failure = "the sign-in was refused: " + login.body;
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  auto host = std::unique_ptr<ForgedHost>(new ForgedHost(relayPort));
  host->device_ = relay::testing::TestDevice::generate("host");
  host->device_.platform = "linux";
  const auto registered =
      httpRequest(relayPort, "POST", "/v1/remote/devices/register",
                  host->device_.registrationBody(accountId, unixSecondsNow(), "가짜 호스트").dump(), token,
                  {{"Content-Type", "application/json"}});
  if (registered.status != 200) {
    failure = "the registration was refused: " + registered.body;
    return nullptr;
  }
  // The id is the relay's to assign, and it must be set before the socket authenticates and before
  // answer() puts it in a statement.
  host->device_.deviceId = registered.json()["device"]["deviceId"];
  if (!host->socket_.authenticate(token, host->device_)) {
    failure = "the signaling socket refused the forged host";
    return nullptr;
  }
  return host;
}

std::optional<ForgedHost::Json> ForgedHost::takeOffer() { return socket_.nextOfType("rtc_offer", 50ms); }

bool ForgedHost::takeHangup() { return socket_.nextOfType("rtc_hangup", 20ms).has_value(); }

void ForgedHost::answer(const Json& offer, const Forgery& forgery) {
  const std::string sessionId = offer["sessionId"];
  const std::string viewerId = offer["fromViewer"]["deviceId"];
  const std::string viewerFp =
      extractCanonicalDtlsFp(offer["sdp"]["sdp"].get<std::string>(), DtlsFingerprintReader::Viewer);
  const std::string answerFp = extractCanonicalDtlsFp(answerSdp(), DtlsFingerprintReader::Viewer);
  // The statement is built from this very offer, so with device_ signing it is valid for the
  // session, and the SDP sent is then the only thing wrong.
  const std::string statement = dtlsAnswerStatement(sessionId, device_.deviceId, viewerId, viewerFp, answerFp);
  socket_.send(Json{{"type", "rtc_answer"},
                    {"targetViewerId", viewerId},
                    {"sessionId", sessionId},
                    {"sdp", {{"type", "answer"}, {"sdp", forgery.sentSdp}}},
                    {"dtlsSignature", forgery.signedByAnotherKey ? stranger_.sign(statement) : device_.sign(statement)}});
}

}  // namespace quorvex::testing
