/*
 * Checks the SDP text helpers against fixed expectations. A table of offers goes through the H.264
 * payload choice, which must name the expected payload and profile or find none. Hand-written
 * fragments then go through the mid, bundle and feedback helpers. Nothing here needs a peer
 * connection, a loop or a network, so a failure lies in the text handling.
 */
#include "common/webrtc/impl/h264_offer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/webrtc/impl/sdp_lines.hpp"

namespace quorvex::webrtc::impl {
namespace {

// The attributes land directly in front of the application m-line, so they must end in CRLF or the
// two lines would run together. The payload list in formats sets the offerer's preference, since
// SDP ranks formats by their order on the m-line.
std::string videoSection(const std::string& formats, const std::string& attributes) {
  return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF " + formats + "\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n" + attributes +
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\n";
}

struct PayloadCase {
  const char* name;
  std::string sdp;
  // Empty when no payload in the offer may be chosen; the profile beside it is then not compared.
  std::optional<int> expectedPayloadType;
  const char* expectedProfileLevelId;
};

TEST(ChooseOfferedH264Payload, PicksThePayloadOurSenderCanFill) {
  // 42e01f ranks first, so 106 beats 102 although 102 is listed earlier. Next comes constrained
  // baseline: 42C034 has the 0x40 constraint bit set in its middle byte, 42001f has not, so 101
  // beats 100. Among equals the m-line order counts, not the order of the rtpmap lines: 120 wins
  // although 110 is described first.
  const PayloadCase cases[] = {
      {"exact 42e01f wins over an earlier baseline",
       videoSection("102 106",
                    "a=rtpmap:102 H264/90000\r\na=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
                    "a=rtpmap:106 H264/90000\r\na=fmtp:106 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"),
       106, "42e01f"},
      {"packetization mode 0 is skipped",
       videoSection("108 127",
                    "a=rtpmap:108 H264/90000\r\na=fmtp:108 packetization-mode=0;profile-level-id=42e01f\r\n"
                    "a=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1;profile-level-id=4d001f\r\n"),
       127, "4d001f"},
      {"other constrained baseline beats plain baseline",
       videoSection("100 101",
                    "a=rtpmap:100 H264/90000\r\na=fmtp:100 packetization-mode=1;profile-level-id=42001f\r\n"
                    "a=rtpmap:101 H264/90000\r\na=fmtp:101 packetization-mode=1;profile-level-id=42C034\r\n"),
       101, "42c034"},
      {"no profile-level-id means baseline 42000a",
       videoSection("97", "a=rtpmap:97 h264/90000\r\na=fmtp:97 packetization-mode=1\r\n"), 97, "42000a"},
      {"the offerer's order decides among equals",
       videoSection("120 110",
                    "a=rtpmap:110 H264/90000\r\na=fmtp:110 packetization-mode=1;profile-level-id=42e01f\r\n"
                    "a=rtpmap:120 H264/90000\r\na=fmtp:120 packetization-mode=1;profile-level-id=42e01f\r\n"),
       120, "42e01f"},
      {"only VP8 offered", videoSection("96", "a=rtpmap:96 VP8/90000\r\n"), std::nullopt, ""},
      {"fmtp without rtpmap is not H.264",
       videoSection("98", "a=fmtp:98 packetization-mode=1;profile-level-id=42e01f\r\n"), std::nullopt, ""},
      {"payload not listed on the m-line",
       videoSection("96", "a=rtpmap:99 H264/90000\r\na=fmtp:99 packetization-mode=1;profile-level-id=42e01f\r\n"),
       std::nullopt, ""},
      {"malformed lines are ignored",
       videoSection("abc 300 102",
                    "a=rtpmap:\r\na=rtpmap:xyz H264/90000\r\na=fmtp:102\r\na=fmtp:102 ;;=;packetization-mode\r\n"
                    "a=rtpmap:102 H264/90000\r\na=fmtp:102 packetization-mode=1;profile-level-id=zzzzzz\r\n"),
       102, "42000a"},
      {"no video m-line", "v=0\r\nm=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", std::nullopt, ""},
      {"empty text", "", std::nullopt, ""},
  };
  for (const PayloadCase& c : cases) {
    const auto chosen = chooseOfferedH264Payload(c.sdp);
    // This has to be fatal: with a payload chosen where none is expected, the dereference below
    // would read an empty optional.
    ASSERT_EQ(chosen.has_value(), c.expectedPayloadType.has_value()) << c.name;
    if (!chosen) continue;
    EXPECT_EQ(chosen->payloadType, *c.expectedPayloadType) << c.name;
    EXPECT_EQ(chosen->profileLevelId, c.expectedProfileLevelId) << c.name;
  }
}

// An m-line without a mid keeps its place as an empty string, so the audio section gives "" at
// index 1 and the indexes still match the m-lines.
TEST(SdpLines, ReadsMidsPerMLineAndTheBundleGroup) {
  const std::string sdp =
      "v=0\r\na=group:BUNDLE video0 application1\r\nm=video 9 X 96\r\na=mid:video0\r\n"
      "m=audio 9 X 0\r\nm=application 9 X webrtc-datachannel\r\na=mid:application1\r\n";
  EXPECT_EQ(mediaMids(sdp), (std::vector<std::string>{"video0", "", "application1"}));
  EXPECT_EQ(bundleGroup(sdp), (std::vector<std::string>{"video0", "application1"}));
  EXPECT_TRUE(bundleGroup("v=0\r\nm=video 9 X 96\r\n").empty());
}

TEST(SdpLines, AnswersAskForTheReceiversEstimateOnlyWhereTheOfferOffersIt) {
  const std::string answer = "m=video 9 X 106 107\r\na=rtpmap:106 H264/90000\r\na=rtcp-fb:106 nack\r\n"
                             "a=rtpmap:107 rtx/90000\r\n";
  struct Case {
    std::string offer;
    std::string expected;
  };
  // Whole texts are compared, so the position counts too: the added line goes straight after the
  // rtpmap of 106, and the rtx payload 107 gets none.
  const std::string withFeedback = "m=video 9 X 106 107\r\na=rtpmap:106 H264/90000\r\na=rtcp-fb:106 goog-remb\r\n"
                                   "a=rtcp-fb:106 nack\r\na=rtpmap:107 rtx/90000\r\n";
  for (const Case& c : std::vector<Case>{
           {"a=rtpmap:106 H264/90000\r\na=rtcp-fb:106 goog-remb\r\n", withFeedback},
           {"a=rtpmap:106 H264/90000\r\na=rtcp-fb:106 nack\r\n", answer},  // not offered
           {"a=rtcp-fb:96 goog-remb\r\n", answer},                             // another payload's
       }) {
    EXPECT_EQ(withReceiverEstimateFeedback(answer, c.offer), c.expected) << c.offer;
  }
  // The answer already asks for the estimate here, so another pass must add no line.
  EXPECT_EQ(withReceiverEstimateFeedback(withFeedback, "a=rtcp-fb:106 goog-remb\r\n"), withFeedback) << "added twice";
}

}  // namespace
}  // namespace quorvex::webrtc::impl
