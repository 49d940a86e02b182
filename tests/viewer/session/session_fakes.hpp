/*
 * Holds in-memory doubles for a session's ports: each keeps what the session asked of it in public
 * fields that a test reads or sets beforehand. The peer link forwards its channel half to a
 * FakeControlChannel member, so sent control messages pile up as text in one list. Traffic towards
 * the session enters through the deliver methods, which emit the ports' signals. Callbacks run
 * before the call returns, except the file picker's, which waits until a test runs it.
 */
#pragma once

#include <QStringList>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/bytes.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "viewer/app/screens/session/local_clipboard.hpp"
#include "viewer/app/screens/session/session_peer_link.hpp"
#include "viewer/app/screens/session/session_services.hpp"
#include "viewer/app/screens/session/session_window_port.hpp"

// Stand-ins for what surrounds a session, for tests without network or window.
namespace quorvex::viewer::testing {

using Json = nlohmann::json;

// A control channel whose queue drains only when the test says so.
class FakeControlChannel : public ControlChannelPort {
 public:
  bool isChannelOpen() const override { return open; }
  std::uint64_t bufferedAmount() const override { return buffered; }
  // A refused send returns false and leaves both the list and the buffered amount as they were, so
  // a test can tell a refused message from a queued one.
  bool sendText(const std::string& text) override {
    if (!open || refusesSends) return false;
    sent.push_back(text);
    // With growsBy on, a 10-byte text takes the buffered amount from 0 to 10. Nothing here lowers
    // it again: a test drains the queue by writing the field itself.
    buffered += growsBy ? text.size() : 0;
    return true;
  }

  void setBufferedAmountLowThreshold(std::uint64_t bytes) override { lowThreshold = bytes; }

  // Parses the texts in sending order. A text that is not JSON makes the parse throw, which fails
  // the calling test.
  std::vector<Json> sentMessages() const {
    std::vector<Json> messages;
    for (const std::string& text : sent) messages.push_back(Json::parse(text));
    return messages;
  }

  bool open = true;
  bool growsBy = false;  // every sent text adds to the buffered amount
  bool refusesSends = false;  // open, but every send fails (a message the stack will not take)
  std::uint64_t buffered = 0;
  std::uint64_t lowThreshold = 0;
  std::vector<std::string> sent;
};

// A decoded picture of one colour.
struct SolidFrame : webrtc::VideoReceiver::Frame {
  // Fills a tightly packed picture, four bytes a pixel in the order blue, green, red, opaque. A
  // 192×108 frame has a stride of 768 and 82944 bytes.
  SolidFrame(int w, int h, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    width = w;
    height = h;
    stride = w * 4;
    // The widening to size_t comes before the multiplication, so a large picture does not overflow
    // int.
    pixels.resize(std::size_t(stride) * h);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = blue;
      pixels[i + 1] = green;
      pixels[i + 2] = red;
      pixels[i + 3] = 0xff;
    }
    // Taken after the resize, because resizing may move the storage. The pointer refers to this
    // object's own vector, so pixels must keep its size from here on.
    bgrx = pixels.data();
  }
  std::vector<std::uint8_t> pixels;
};

// A peer link that answers at once with an offer carrying a fingerprint.
class FakePeerLink final : public SessionPeerLink {
 public:
  static constexpr const char* kOfferFingerprint =
      "sha-256 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99";

  // Takes the whole attribute line rather than the fingerprint alone, so a test can offer another
  // fingerprint or a line that is no fingerprint at all.
  static std::string offerSdp(const std::string& fingerprintLine = std::string("a=fingerprint:") + kOfferFingerprint) {
    return "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + fingerprintLine +
           "\r\n";
  }

  // Answers inside the call. The servers are stored before the failure branch, so a test can check
  // them even when offerFails is set.
  void start(const std::vector<webrtc::IceServer>& servers, std::function<void(Result<Description>)> done) override {
    iceServers = servers;
    started = true;
    if (offerFails) return done(Error{"test", 1, "no offer"});
    done(Description{"offer", offer});
  }
  // Accepts whatever answer comes and keeps it, so a test can count how often an answer was
  // applied.
  void applyAnswer(const Description& answer, std::function<void(Result<Done>)> done) override {
    appliedAnswers.push_back(answer);
    done(Done{});
  }
  void addRemoteCandidate(const webrtc::IceCandidate& candidate) override { remoteCandidates.push_back(candidate); }
  std::shared_ptr<const webrtc::VideoReceiver::Frame> latestFrame() const override { return frame; }
  webrtc::VideoReceiver::PathStats pathStats() const override { return path; }
  // Closing the link closes its channel too, so later sends return false, while the messages sent
  // before stay readable.
  void close() override {
    closed = true;
    channel.open = false;
  }

  bool isChannelOpen() const override { return channel.isChannelOpen(); }
  std::uint64_t bufferedAmount() const override { return channel.bufferedAmount(); }
  bool sendText(const std::string& text) override { return channel.sendText(text); }

  // The host's side of the channel.
  void deliver(const Json& message) { emit channelMessage(message.dump(), false); }
  // Passes the text on unparsed, which lets a test deliver malformed or binary messages that the
  // Json overload cannot express.
  void deliverText(const std::string& text, bool binary = false) { emit channelMessage(text, binary); }

  std::string offer = offerSdp();
  std::shared_ptr<const webrtc::VideoReceiver::Frame> frame;
  webrtc::VideoReceiver::PathStats path;
  bool offerFails = false;
  bool started = false;
  bool closed = false;
  std::vector<webrtc::IceServer> iceServers;
  std::vector<Description> appliedAnswers;
  std::vector<webrtc::IceCandidate> remoteCandidates;
  FakeControlChannel channel;
};

// The signed-in client: a device id, a signature and the relay socket as a list.
class FakeSessionServices final : public SessionServices {
 public:
  std::optional<std::string> viewerDeviceId() const override { return deviceId; }
  // The signature is a constant; what a test can check is the signed text, kept in a mutable list
  // because signing is const.
  std::string signUtf8(std::string_view text) const override {
    signedTexts.push_back(std::string(text));
    return "signature-of-viewer";
  }
  std::vector<std::string> defaultStunUrls() const override { return {"stun:127.0.0.1:3478"}; }
  void sendSignaling(const nlohmann::json& message) override { sent.push_back(message); }

  // A message from the relay, read the way the client reads it.
  void deliver(const Json& message) {
    // The message takes the round trip through text and the protocol's own parser. One that the
    // parser rejects emits no signal and raises no error here.
    const std::string text = message.dump();
    if (const auto parsed = protocol::signaling::parseViewerInbound(protocol::WireFrame{text, false})) {
      emit signalingEvent(*parsed);
    }
  }
  std::vector<Json> sentOfType(const std::string& type) const {
    std::vector<Json> matching;
    for (const Json& message : sent) {
      // A message without a type counts as having an empty one instead of throwing.
      if (message.value("type", "") == type) matching.push_back(message);
    }
    return matching;
  }

  std::optional<std::string> deviceId = "viewer-1";
  mutable std::vector<std::string> signedTexts;
  std::vector<Json> sent;
};

// Content starts as nullopt, which differs from an empty text. The write count goes up on each
// setText, even when the text is unchanged, so a needless rewrite shows.
class FakeClipboard final : public LocalClipboard {
 public:
  std::optional<QString> text() const override { return content; }
  void setText(const QString& text) override {
    content = text;
    ++writes;
  }
  std::optional<QString> content;
  int writes = 0;
};

class FakeWindow final : public SessionWindowPort {
 public:
  // Keeps the whole history of calls; the last entry is the present state.
  void setRemoteCanvasActive(bool active, bool) override { canvasActive.push_back(active); }
  // The picker stays open until the test calls pending with the chosen paths. A second request
  // replaces the first callback.
  void pickFiles(QObject*, std::function<void(QStringList)> done) override {
    ++picks;
    pending = std::move(done);
  }
  void isFullScreen(QObject*, std::function<void(bool)> done) override { done(fullScreen); }
  // Only counts the request: fullScreen keeps its value, as a real window would report the change
  // separately.
  void toggleFullScreen() override { ++fullScreenToggles; }
  std::vector<bool> canvasActive;
  bool fullScreen = false;
  int fullScreenToggles = 0;
  int picks = 0;
  std::function<void(QStringList)> pending;
};

// A host identity made in the test, signing as the host does.
struct TestHostKey {
  // The seed must stay declared before the public key, which is derived from it during member
  // initialisation.
  Bytes seed = generateEd25519Seed();
  Bytes publicKey = *ed25519PublicKeyFromSeed(seed);
  // The namespace is spelled out because the member function of the same name hides the free one.
  std::string publicKeyText() const { return quorvex::publicKeyText(publicKey); }
  std::string fingerprint() const { return keyFingerprintHex(publicKey); }
  std::string sign(const std::string& statement) const { return signatureText(*ed25519Sign(seed, statement)); }
};

}  // namespace quorvex::viewer::testing
