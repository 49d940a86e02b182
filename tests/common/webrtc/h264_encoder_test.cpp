#include "common/webrtc/impl/h264_encoder.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "common/webrtc/impl/encode_loop.hpp"
#include "common/webrtc/impl/frame_changes.hpp"
#include "tests/common/webrtc/h264_test_decoder.hpp"
#include "tests/common/webrtc/i420_test_picture.hpp"
#include "tests/fixtures/wait.hpp"

namespace quorvex::webrtc::impl {
namespace {

using testing::H264TestDecoder;
using testing::I420TestPicture;

constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr std::uint8_t kGrey = 120, kLight = 220, kDark = 40;

// Decoded luma is within a few levels of what was painted.
bool near(int decoded, int painted) { return std::abs(decoded - painted) <= 6; }

class H264EncoderTest : public ::testing::Test {
 protected:
  std::unique_ptr<H264Encoder> encoder = H264Encoder::open({kWidth, kHeight, 30, 2000});
  H264TestDecoder decoder;
  std::int64_t timestampMs = 0;

  // Encodes and decodes one picture; the decoded luma, or an empty picture on failure.
  testing::DecodedLuma roundTrip(const I420TestPicture& picture, const std::optional<std::vector<FrameRect>>& changed,
                                 bool keyFrame = false, std::size_t* bytes = nullptr) {
    EncodedPicture out;
    const auto unchanged = changed ? unchangedMacroblocks(kWidth, kHeight, *changed) : std::vector<std::uint8_t>{};
    EXPECT_TRUE(encoder->encode(picture.planes(), unchanged, keyFrame, timestampMs += 33, out));
    if (bytes != nullptr) *bytes = out.annexB.size();
    return decoder.decode(out.annexB).value_or(testing::DecodedLuma{});
  }
};

TEST_F(H264EncoderTest, CodesWhatChangedAndSkipsWhatItIsToldDidNot) {
  ASSERT_TRUE(encoder);
  I420TestPicture picture(kWidth, kHeight, kGrey);
  EncodedPicture first;
  ASSERT_TRUE(encoder->encode(picture.planes(), {}, false, 0, first));
  EXPECT_TRUE(first.keyFrame) << "a stream starts with a key frame";
  ASSERT_TRUE(decoder.decode(first.annexB));

  const FrameRect square{40, 32, 16, 16};
  picture.paint(square, kLight);
  auto decoded = roundTrip(picture, std::vector<FrameRect>{square});
  ASSERT_EQ(decoded.width, kWidth);
  EXPECT_TRUE(near(decoded.at(48, 40), kLight)) << decoded.at(48, 40);
  EXPECT_TRUE(near(decoded.at(100, 70), kGrey)) << decoded.at(100, 70);

  // Two changes, one of them left out of the list: the encoder believes the list (that is
  // what spares it the look), so only the listed one reaches the viewer.
  const FrameRect listed{112, 64, 16, 16}, unlisted{8, 8, 16, 16};
  picture.paint(listed, kDark);
  picture.paint(unlisted, kDark);
  std::size_t bytes = 0;
  decoded = roundTrip(picture, std::vector<FrameRect>{listed}, false, &bytes);
  EXPECT_TRUE(near(decoded.at(120, 72), kDark)) << decoded.at(120, 72);
  EXPECT_TRUE(near(decoded.at(16, 16), kGrey)) << "an unlisted macroblock was coded: " << decoded.at(16, 16);
  EXPECT_TRUE(near(decoded.at(48, 40), kLight)) << "a skipped macroblock lost its picture";

  // Nothing changed: a picture of skips, a few bytes.
  decoded = roundTrip(picture, std::vector<FrameRect>{}, false, &bytes);
  EXPECT_LT(bytes, 64u);
  EXPECT_TRUE(near(decoded.at(120, 72), kDark));

  // A key frame codes everything, whatever the list says: the way back after a loss.
  decoded = roundTrip(picture, std::vector<FrameRect>{}, true);
  EXPECT_TRUE(near(decoded.at(16, 16), kDark)) << "the key frame kept a skipped area: " << decoded.at(16, 16);
}

TEST_F(H264EncoderTest, WithoutAListEveryChangeIsFound) {
  ASSERT_TRUE(encoder);
  I420TestPicture picture(kWidth, kHeight, kGrey);
  roundTrip(picture, std::nullopt);
  picture.paint({8, 8, 16, 16}, kDark);
  picture.paint({120, 70, 20, 20}, kLight);
  const auto decoded = roundTrip(picture, std::nullopt);
  EXPECT_TRUE(near(decoded.at(16, 16), kDark)) << decoded.at(16, 16);
  EXPECT_TRUE(near(decoded.at(130, 80), kLight)) << decoded.at(130, 80);
}

// Pictures that change all over spend what the cap allows, whatever rate they come at: the
// encoder counts in its nominal 60 a second, so a stream held to 15 would otherwise get a
// quarter of what the path carries.
TEST(H264EncoderRateTest, SpendsTheCapAtTheRateFramesActuallyCome) {
  constexpr int kCapKbps = 600;
  for (const int framesPerSecond : {60, 30, 15}) {
    auto encoder = H264Encoder::open({320, 192, 60, kCapKbps});
    ASSERT_TRUE(encoder);
    encoder->setRateLimit({kCapKbps, framesPerSecond, true});
    I420TestPicture picture(320, 192, kGrey);
    std::mt19937 random(7);
    std::size_t bytes = 0;
    EncodedPicture out;
    const int seconds = 4;
    for (int frame = 0; frame < seconds * framesPerSecond; ++frame) {
      for (auto& luma : picture.data) luma = std::uint8_t(random());
      ASSERT_TRUE(encoder->encode(picture.planes(), {}, frame == 0, frame * 1000 / framesPerSecond, out));
      if (frame >= framesPerSecond) bytes += out.annexB.size();  // the first second fills the buffer
    }
    const double kbps = double(bytes) * 8 / 1000 / (seconds - 1);
    EXPECT_GT(kbps, kCapKbps * 0.75) << framesPerSecond << " frames a second spend only " << kbps << " kbit/s";
    EXPECT_LT(kbps, kCapKbps * 1.2) << framesPerSecond << " frames a second spend " << kbps << " kbit/s";
  }
}

TEST(H264EncoderSettingsTest, RefusesSidesThatAreOddOrTooSmall) {
  EXPECT_FALSE(H264Encoder::open({161, 96, 30, 2000}));
  EXPECT_FALSE(H264Encoder::open({160, 0, 30, 2000}));
  EXPECT_TRUE(H264Encoder::open({2, 2, 30, 2000}));
}

// The encoder thread keeps only the newest frame while it is busy; the frames it drops hand
// their changes on, or the skipped macroblocks would keep stale pictures.
TEST(EncodeLoopTest, AFrameReplacedWhileTheEncoderIsBusyHandsOnItsChanges) {
  H264TestDecoder decoder;
  std::mutex mutex;
  std::condition_variable released;
  bool firstHeld = false, release = false;
  std::vector<std::vector<std::uint8_t>> pictures;
  EncodeLoop loop(EncodeLoop::Hooks{[](const H264EncoderSettings&) {},
                                    [&](const EncodedPicture& picture) {
                                      std::unique_lock lock(mutex);
                                      pictures.push_back(picture.annexB);
                                      firstHeld = true;
                                      released.wait(lock, [&] { return release; });
                                    }},
                  2000);
  I420TestPicture picture(kWidth, kHeight, kGrey);
  loop.submit(picture.frame(std::nullopt));
  ASSERT_TRUE(quorvex::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return firstHeld;
  }));

  const FrameRect first{8, 8, 16, 16}, second{120, 64, 16, 16};
  picture.paint(first, kDark);
  loop.submit(picture.frame(std::vector<FrameRect>{first}));  // replaced before it is encoded
  picture.paint(second, kLight);
  loop.submit(picture.frame(std::vector<FrameRect>{second}));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(quorvex::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return pictures.size() == 2;
  }));
  loop.stop();
  EXPECT_EQ(pictures.size(), 2u) << "the replaced frame was encoded after all";

  ASSERT_TRUE(decoder.decode(pictures[0]));
  const auto decoded = decoder.decode(pictures[1]);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(near(decoded->at(128, 72), kLight)) << decoded->at(128, 72);
  EXPECT_TRUE(near(decoded->at(16, 16), kDark)) << "the replaced frame's change was lost: " << decoded->at(16, 16);
}

}  // namespace
}  // namespace quorvex::webrtc::impl
