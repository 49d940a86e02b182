/*
 * Passes signed offers to verifyIncomingOffer and checks which ones become a session request and
 * with what values. TestViewer produces a genuine offer for a given session and host, and the
 * tests then change parts of it, so a different outcome can be traced to the change. The verify
 * helper supplies a fixed time and a fixed STUN list, which makes the expected times exact.
 */
#include <gtest/gtest.h>

#include <functional>

#include "host/signaling/incoming_offer.hpp"
#include "tests/host/signaling/viewer_offer.hpp"

namespace quorvex::host {
namespace {

using testing::TestViewer;
using Offer = protocol::signaling::RtcOfferDelivered;

// In seconds, while expiresAt and expiresAtMs are in milliseconds; hence the factor of 1000 in the
// tests.
constexpr double kNow = 1'765'000'000;
const std::vector<std::string> kFallbackStun = {"stun:fallback.example:3478"};

// The default host id is the one the offers in these tests are signed for.
std::optional<PeerSessionRequest> verify(const Offer& offer, const std::string& hostDeviceId = "host-1") {
  return verifyIncomingOffer(offer, hostDeviceId, kNow, kFallbackStun);
}

TEST(IncomingOffer, DropsEveryOfferItCannotVerify) {
  const TestViewer viewer;
  // A second viewer with its own key, which lends its key or its fingerprint to the cases that
  // swap one of them.
  const TestViewer impostor;
  struct Case {
    const char* what;
    // Applied after the offer has been signed, so a changed field no longer agrees with the
    // signature.
    std::function<void(Offer&)> edit;
    std::string hostDeviceId;
    bool accepted;
  };
  // The genuine row shows that an unedited offer passes, which gives the refusals their meaning.
  // The two key rows fail for different reasons: the first keeps the right key beside a foreign
  // fingerprint, while the second swaps the key and removes the fingerprint, so that the signature
  // check has to catch it.
  const Case kCases[] = {
      {"genuine", [](Offer&) {}, "host-1", true},
      {"empty viewerDtlsFp is not checked", [](Offer& o) { o.viewerDtlsFp = ""; }, "host-1", true},
      {"host has no device id", [](Offer&) {}, "", false},
      {"signed for another host", [](Offer&) {}, "host-2", false},
      {"SDP without a fingerprint", [](Offer& o) { o.sdp.sdp = "v=0\r\nm=video 9 RTP 96\r\n"; }, "host-1", false},
      {"SDP fingerprint swapped by the relay",
       [](Offer& o) { o.sdp.sdp = testing::offerSdp("a=fingerprint:sha-256 00:11:22"); }, "host-1", false},
      {"viewerDtlsFp differs from the SDP", [](Offer& o) { o.viewerDtlsFp = "sha-256 00:11"; }, "host-1", false},
      {"key does not match its fingerprint", [&](Offer& o) { o.fromViewer.keyFingerprint = impostor.fingerprint(); },
       "host-1", false},
      {"another key", [&](Offer& o) { o.fromViewer.publicKey = impostor.publicKey(); o.fromViewer.keyFingerprint.reset(); },
       "host-1", false},
      {"session id changed after signing", [](Offer& o) { o.sessionId = "sess-other"; }, "host-1", false},
      {"grant id changed after signing", [](Offer& o) { o.grantId = "grant-other"; }, "host-1", false},
      {"signature not Base64", [](Offer& o) { o.dtlsSignature = "!!"; }, "host-1", false},
  };
  for (const Case& c : kCases) {
    // A new offer for each case keeps one edit from carrying over into the next.
    Offer offer = viewer.offer("sess-1", "host-1");
    c.edit(offer);
    EXPECT_EQ(verify(offer, c.hostDeviceId).has_value(), c.accepted) << c.what;
  }
}

TEST(IncomingOffer, DerivesTheSessionItAsksFor) {
  const TestViewer viewer;
  Offer offer = viewer.offer("sess-1", "host-1");
  offer.remainingSec = 600;
  const auto request = verify(offer);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->sessionId, "sess-1");
  EXPECT_EQ(request->viewerDeviceId, "viewer-1");
  EXPECT_EQ(request->viewerName, "뷰어 노트북");
  EXPECT_EQ(request->viewerDtlsFp, testing::kViewerSdpFingerprint);
  EXPECT_EQ(request->stunUrls, kFallbackStun);
  // The end is counted from the given time: (1,765,000,000 + 600) × 1000 = 1,765,000,600,000 ms.
  EXPECT_DOUBLE_EQ(request->expiresAtMs, (kNow + 600) * 1000);

  offer.fromViewer.deviceName.reset();
  const protocol::signaling::IceServer stun{{"stun:offered.example:3478"}, std::nullopt, std::nullopt};
  const protocol::signaling::IceServer turn{{"turn:offered.example:3478", "turns:offered.example:5349"},
                                            "1700004200:viewer-1", "Y3JlZGVudGlhbA=="};
  // The entry in the middle has no urls and is dropped, so three entries go in and two come out in
  // the same order.
  offer.iceServers = std::vector<protocol::signaling::IceServer>{stun, {}, turn};
  const auto unnamed = verify(offer);
  EXPECT_EQ(unnamed->viewerName, "내 원격 기기");
  EXPECT_EQ(unnamed->iceServers, (std::vector<protocol::signaling::IceServer>{stun, turn}))
      << "every server the offer names, with its credentials, reaches the peer connection";
  EXPECT_TRUE(unnamed->stunUrls.empty()) << "the host's own STUN list stands in only when the offer names none";

  // A list whose one entry has no urls counts as naming no server, just like a missing list.
  offer.iceServers = std::vector<protocol::signaling::IceServer>{{}};
  EXPECT_EQ(verify(offer)->stunUrls, kFallbackStun) << "entries without urls fall back";
  EXPECT_TRUE(verify(offer)->iceServers.empty());
}

TEST(IncomingOffer, RemainingSecondsAreClampedFromWhicheverTimeIsGiven) {
  const TestViewer viewer;
  struct Case {
    const char* what;
    std::optional<double> remainingSec;
    std::optional<double> expiresAt;
    double expected;
  };
  // Results stay between 5 seconds and one day, 86,400 seconds: 1 becomes 5 and 100,000 becomes
  // 86,400. An expiresAt 10 seconds in the past would give -10 and is raised to 5. With neither
  // time given, the session gets an hour.
  const Case kCases[] = {
      {"one second becomes five", 1, std::nullopt, 5},
      {"integer", 600, std::nullopt, 600},
      {"fraction", 600.5, std::nullopt, 600.5},
      {"remainingSec wins over expiresAt", 700, (kNow + 60) * 1000, 700},
      {"from expiresAt", std::nullopt, (kNow + 120) * 1000, 120},
      {"expiresAt past a day", std::nullopt, (kNow + 90'000) * 1000, 86'400},
      {"expiresAt in the past", std::nullopt, (kNow - 10) * 1000, 5},
      {"neither", std::nullopt, std::nullopt, 3600},
      {"beyond a day", 100'000, std::nullopt, 86'400},
  };
  for (const Case& c : kCases) {
    Offer offer = viewer.offer("sess-1", "host-1");
    offer.remainingSec = c.remainingSec;
    offer.expiresAt = c.expiresAt;
    const auto request = verify(offer);
    ASSERT_TRUE(request.has_value()) << c.what;
    EXPECT_DOUBLE_EQ(request->remainingSec, c.expected) << c.what;
    // The limits apply to remainingSec alone. For an expiresAt 90,000 seconds ahead, remainingSec
    // is cut to 86,400 while expiresAtMs keeps the time that was given.
    if (c.expiresAt) {
      EXPECT_DOUBLE_EQ(request->expiresAtMs, *c.expiresAt) << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvex::host
