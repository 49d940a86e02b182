#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct x264_t;

namespace quorvex::webrtc::impl {

struct H264EncoderSettings {
  int width = 0;   // even
  int height = 0;  // even
  int fps = 30;    // nominal; frames carry their own times
  int maxBitrateKbps = 14'000;
};

// Three planes of an I420 picture of the encoder's size (BT.601, video range).
struct I420Picture {
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};
};

struct EncodedPicture {
  std::vector<std::uint8_t> annexB;  // the access unit, start codes included
  bool keyFrame = false;
};

// libx264 as the screen needs it: constrained baseline, no B-frames, no lookahead, sliced
// threads, constant quality under a bit-rate cap. Told which macroblocks did not change, it
// skips them without analysis, so a small change on a large screen costs about its own size.
// One thread at a time.
class H264Encoder {
 public:
  // nullptr when libx264 refuses the settings.
  static std::unique_ptr<H264Encoder> open(const H264EncoderSettings& settings);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // `unchanged` holds one byte per macroblock (see unchangedMacroblocks) for a picture that
  // differs from the previous one only elsewhere, or is empty when that is not known.
  // `timestampMs` must grow from frame to frame. False when libx264 fails.
  bool encode(const I420Picture& picture, const std::vector<std::uint8_t>& unchanged, bool keyFrame,
              std::int64_t timestampMs, EncodedPicture& out);
  // The stream's sequence and picture parameter sets (Annex B).
  std::vector<std::uint8_t> headers() const;
  struct RateLimit {
    int kbps = 0;
    int framesPerSecond = 0;   // how many pictures actually come a second (at most the nominal rate)
    bool pathLimited = false;  // the path has shown its limit: no room for large frames
    friend bool operator==(const RateLimit&, const RateLimit&) = default;
  };
  // The cap of the rate-control buffer, in force from the next picture.
  void setRateLimit(RateLimit limit);

  int width() const { return settings_.width; }
  int height() const { return settings_.height; }
  int fps() const { return settings_.fps; }
  int maxBitrateKbps() const { return settings_.maxBitrateKbps; }

 private:
  H264Encoder(x264_t* encoder, const H264EncoderSettings& settings);

  x264_t* encoder_;
  H264EncoderSettings settings_;
  RateLimit limit_;
  std::int64_t lastTimestampMs_ = -1;
};

}  // namespace quorvex::webrtc::impl
