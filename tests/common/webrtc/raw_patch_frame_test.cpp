#include "common/webrtc/impl/raw_patch_frame.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/webrtc/impl/encode_loop.hpp"
#include "common/webrtc/impl/frame_changes.hpp"
#include "common/webrtc/impl/h264_bitstream.hpp"
#include "tests/common/webrtc/h264_test_decoder.hpp"
#include "tests/common/webrtc/i420_test_picture.hpp"
#include "tests/fixtures/wait.hpp"

namespace quorvex::webrtc::impl {
namespace {

using testing::H264TestDecoder;
using testing::I420TestPicture;

TEST(H264BitstreamTest, ExpGolombAndEscapingComeBackAsWritten) {
  const std::uint32_t unsignedValues[] = {0, 1, 2, 3, 7, 8, 254, 255, 65535, 1u << 20};
  const std::int32_t signedValues[] = {0, 1, -1, 2, -2, 100, -100, 30000, -30000};
  BitWriter writer;
  writer.bits(0b101, 3);
  for (auto value : unsignedValues) writer.ue(value);
  for (auto value : signedValues) writer.se(value);
  // Runs of zeros that need escaping inside a NAL unit.
  writer.byteAlignWithZeros();
  for (std::uint8_t value : {0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}) writer.byte(value);
  writer.trailingBits();

  std::vector<std::uint8_t> escaped;
  appendEscaped(writer.bytes(), escaped);
  for (std::size_t i = 2; i < escaped.size(); ++i) {
    ASSERT_FALSE(escaped[i - 2] == 0 && escaped[i - 1] == 0 && escaped[i] <= 2) << "a start code inside at " << i;
  }
  ASSERT_EQ(rbspOf(escaped.data(), escaped.size()), writer.bytes());

  BitReader reader(writer.bytes());
  EXPECT_EQ(reader.bits(3), 0b101u);
  for (auto value : unsignedValues) EXPECT_EQ(reader.ue(), value);
  for (auto value : signedValues) EXPECT_EQ(reader.se(), value);
  BitReader empty({});
  EXPECT_EQ(empty.ue(), std::nullopt) << "reading past the end gives nothing";
}

// 104 rows: the last macroblock row is half outside the picture.
constexpr int kWidth = 96;
constexpr int kHeight = 104;

// The largest difference between the decoded luma and the picture, over the macroblocks
// `unchanged` marks 0 (or all, when it is empty).
int largestDifference(const testing::DecodedLuma& decoded, const I420TestPicture& picture,
                      const std::vector<std::uint8_t>& unchanged = {}) {
  if (decoded.width != picture.width || decoded.height != picture.height) return 256;
  int largest = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!unchanged.empty() && unchanged[std::size_t(y / 16 * ((picture.width + 15) / 16) + x / 16)] != 0) continue;
      largest = std::max(largest, std::abs(decoded.at(x, y) - picture.data[std::size_t(y) * picture.width + x]));
    }
  }
  return largest;
}

bool samePicture(const testing::DecodedLuma& decoded, const I420TestPicture& picture, int tolerance) {
  return largestDifference(decoded, picture) <= tolerance;
}

class RawPatchFrameTest : public ::testing::Test {
 protected:
  std::unique_ptr<H264Encoder> encoder = H264Encoder::open({kWidth, kHeight, 30, 4000});
  H264TestDecoder decoder;
  std::int64_t timestampMs = 0;

  std::vector<std::uint8_t> encode(const I420TestPicture& picture, const std::optional<std::vector<FrameRect>>& changed,
                                   bool keyFrame = false) {
    EncodedPicture out;
    const auto unchanged = changed ? unchangedMacroblocks(kWidth, kHeight, *changed) : std::vector<std::uint8_t>{};
    EXPECT_TRUE(encoder->encode(picture.planes(), unchanged, keyFrame, timestampMs += 33, out));
    return out.annexB;
  }
};

TEST_F(RawPatchFrameTest, SitsBetweenTheEncodersPicturesAndShowsItsChangesExactly) {
  ASSERT_TRUE(encoder);
  const auto params = patchableStreamParams(encoder->headers());
  ASSERT_TRUE(params) << "x264's stream should take patches";
  EXPECT_EQ(params->widthInMacroblocks, 6);
  EXPECT_EQ(params->heightInMacroblocks, 7);

  I420TestPicture picture(kWidth, kHeight, 90);
  for (int y = 0; y < kHeight; ++y) {  // detail, so a lossy coding would show
    for (int x = 0; x < kWidth; ++x) picture.data[std::size_t(y) * kWidth + x] = std::uint8_t(60 + (x * 7 + y * 3) % 120);
  }
  auto coded = encode(picture, std::nullopt, true);
  ASSERT_TRUE(decoder.decode(coded));
  ASSERT_EQ(frameNumOf(coded, *params), 0) << "a key frame starts the numbering";
  coded = encode(picture, std::vector<FrameRect>{});
  const auto reference = decoder.decode(coded);
  ASSERT_TRUE(reference);
  const auto referenceFrameNum = frameNumOf(coded, *params);
  ASSERT_EQ(referenceFrameNum, 1);

  // Changes in the middle and in the half-outside last row, sent as a patch.
  const std::vector<FrameRect> changed{{20, 20, 10, 10}, {80, 100, 16, 4}};
  picture.paint(changed[0], 250);
  picture.paint(changed[1], 5);
  const auto unchanged = unchangedMacroblocks(kWidth, kHeight, changed);
  const auto patch = rawPatchFrame(*params, *referenceFrameNum + 1, picture.planes(), kWidth, kHeight, unchanged);
  const auto shown = decoder.decode(patch);
  ASSERT_TRUE(shown) << "the decoder took no picture from the patch";
  EXPECT_EQ(largestDifference(*shown, picture, unchanged), 0) << "raw samples come back exact";
  std::vector<std::uint8_t> changedOnly(unchanged.size());
  for (std::size_t i = 0; i < unchanged.size(); ++i) changedOnly[i] = unchanged[i] == 0;
  I420TestPicture referenceLuma(kWidth, kHeight, 0);
  std::copy(reference->luma.begin(), reference->luma.end(), referenceLuma.data.begin());
  EXPECT_EQ(largestDifference(*shown, referenceLuma, changedOnly), 0) << "the rest is the reference, untouched";

  // The encoder goes on from its own reference, told about the patch's changes too (a change
  // it was not told about would stay at the old picture, well over 100 levels off).
  picture.paint({60, 40, 8, 8}, 30);
  std::vector<FrameRect> sinceReference = changed;
  sinceReference.push_back({60, 40, 8, 8});
  const auto after = decoder.decode(encode(picture, sinceReference));
  ASSERT_TRUE(after);
  EXPECT_LT(largestDifference(*after, picture), 40) << "the picture after the patch lost a change";
}

TEST(RawPatchFrameParamsTest, StreamsItCannotJoinAreRefused) {
  EXPECT_FALSE(patchableStreamParams({}));
  EXPECT_FALSE(patchableStreamParams({0, 0, 0, 1, 0x67, 0x42}));  // a cut-off sequence parameter set
  // Picture order type 0 (what an encoder with B-frames writes): profile 66, level 31,
  // sps id 0, log2_max_frame_num-4 = 0, poc type 0 ...
  BitWriter sps;
  sps.bits(66, 8);
  sps.bits(0, 8);
  sps.bits(31, 8);
  sps.ue(0);
  sps.ue(0);
  sps.ue(0);  // poc type 0
  sps.ue(0);
  sps.trailingBits();
  std::vector<std::uint8_t> stream{0, 0, 0, 1, 0x67};
  appendEscaped(sps.bytes(), stream);
  EXPECT_FALSE(patchableStreamParams(stream));
}

// Through the encoder thread: a small change alternates patches and encoded pictures, a large
// one and key-frame requests always go to the encoder, and the viewer's picture is right after
// every step.
TEST(EncodeLoopPatchesTest, SmallChangesAlternateWithTheEncoderAndTheViewerSeesEveryOne) {
  H264TestDecoder decoder;
  std::mutex mutex;
  std::vector<EncodedPicture> pictures;
  EncodeLoop loop(EncodeLoop::Hooks{[](const H264EncoderSettings&) {},
                                    [&](const EncodedPicture& picture) {
                                      std::lock_guard lock(mutex);
                                      pictures.push_back(picture);
                                    }},
                  4000);
  I420TestPicture picture(kWidth, kHeight, 100);
  auto sendAndDecode = [&](const std::optional<std::vector<FrameRect>>& changed) -> std::pair<bool, bool> {
    const std::size_t before = [&] {
      std::lock_guard lock(mutex);
      return pictures.size();
    }();
    loop.submit(picture.frame(changed));
    EXPECT_TRUE(quorvex::testing::eventually([&] {
      std::lock_guard lock(mutex);
      return pictures.size() > before;
    }));
    EncodedPicture out;
    {
      std::lock_guard lock(mutex);
      out = pictures.back();
    }
    const auto decoded = decoder.decode(out.annexB);
    const bool isPatch = out.annexB.size() > 4 && (out.annexB[4] & 0x60) == 0;  // nal_ref_idc 0
    return {decoded && samePicture(*decoded, picture, 8), isPatch};
  };

  EXPECT_EQ(sendAndDecode(std::nullopt), std::make_pair(true, false)) << "the first picture is the encoder's";
  std::vector<bool> patches;
  for (int step = 0; step < 6; ++step) {
    const FrameRect square{4 + step * 16, 16, 8, 8};  // a macroblock of its own each step
    picture.paint(square, std::uint8_t(step % 2 ? 230 : 20));
    const auto [right, isPatch] = sendAndDecode(std::vector<FrameRect>{square});
    EXPECT_TRUE(right) << "step " << step;
    patches.push_back(isPatch);
  }
  EXPECT_EQ(patches, (std::vector<bool>{true, false, true, false, true, false})) << "patches never follow patches";

  // More than the budget (4 Mbit/s: about ten macroblocks) goes to the encoder.
  const FrameRect large{0, 40, 96, 48};
  picture.paint(large, 200);
  EXPECT_EQ(sendAndDecode(std::vector<FrameRect>{large}), std::make_pair(true, false));
  loop.forceKeyFrame();
  picture.paint({0, 0, 4, 4}, 10);
  EXPECT_EQ(sendAndDecode(std::vector<FrameRect>{{0, 0, 4, 4}}), std::make_pair(true, false))
      << "a key frame is never a patch";
  loop.stop();
}

}  // namespace
}  // namespace quorvex::webrtc::impl
