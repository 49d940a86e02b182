#include "common/webrtc/impl/h264_encoder.hpp"

#include <x264.h>

#include <algorithm>
#include <cstdlib>


namespace quorvex::webrtc::impl {
namespace {

// Frames come only when the screen changes, so an interval in frames is no clock: receivers
// ask for key frames when they lose one (PLI), and an unchanged screen is refreshed as a key
// frame every few seconds. This interval only bounds a stream that never stops changing.
constexpr int kKeyFrameIntervalFrames = 600;
// The rate-control buffer, in milliseconds of the bit rate: the largest frame the encoder may
// emit takes about this long to send at the rate the path allows, so it bounds the latency a
// full-screen change adds and keeps such a frame within a slow link's short queue (a home
// router's holds about 100 ms); the pictures after it refine what it had to leave coarse.
constexpr int kRateControlBufferMs = 120;
// ... and never less than this much, or a second of the rate below it, until the path has shown
// its limit: a key frame or a whole new window at a modest rate would otherwise come out coarse,
// and the parts of it that never change again are never coded again. Once the path has pushed
// back the short buffer holds: a full buffer spent after a cut keeps the link's queue full for
// a second or more, and the picture stalls.
constexpr int kMinRateControlBufferKbit = 1000;
// Constant quality under the bit-rate cap. At a constant bit rate a mostly unchanged screen
// is refined again and again at ever lower quantizers, which costs CPU for nothing visible.
constexpr float kQualityFactor = 23.0f;
constexpr std::int64_t kSingleThreadMaxPixels = 1920 * 1080;

// The encoder counts each picture as 1/fps of a second: at `framesPerSecond` actual frames the
// cap it is given grows by their ratio, so a second of real pictures spends `kbps`. The buffer is
// in bits and stays as it is.
void applyBitrate(x264_param_t& params, const H264Encoder::RateLimit& limit, int nominalFps) {
  const int kbps = limit.kbps;
  const int actualFps = std::clamp(limit.framesPerSecond, 1, std::max(nominalFps, 1));
  params.rc.i_vbv_max_bitrate = int(std::max(std::int64_t(kbps) * std::max(nominalFps, 1) / actualFps, std::int64_t(1)));
  const int floorKbit = limit.pathLimited ? kbps / actualFps : std::min(kbps, kMinRateControlBufferKbit);
  params.rc.i_vbv_buffer_size = std::max({kbps * kRateControlBufferMs / 1000, floorKbit, 1});
}

bool fillParams(x264_param_t& params, const H264EncoderSettings& settings) {
  if (x264_param_default_preset(&params, "ultrafast", "zerolatency") < 0) return false;
  params.i_log_level = X264_LOG_ERROR;
  // Measured on two cores: one thread encodes 1080p at 60 fps with 5-6 ms per frame, and costs
  // less CPU than sliced threads (a small change: 3.7 against 4.4 ms per frame); larger
  // pictures need the slices to keep the rate.
  params.i_threads = std::int64_t(settings.width) * settings.height <= kSingleThreadMaxPixels ? 1 : X264_THREADS_AUTO;
  params.i_csp = X264_CSP_I420;
  params.i_width = settings.width;
  params.i_height = settings.height;
  params.i_fps_num = std::max(settings.fps, 1);
  params.i_fps_den = 1;
  // A fixed nominal rate: with frame times driving the rate-control buffer the encoder would
  // hold each picture until the next came, one frame of latency. When fewer frames come than
  // the nominal rate (the rate ladder holds them to 30 or 15 a second) the cap is scaled to match
  // (setMaxBitrate).
  params.b_vfr_input = 0;
  params.i_timebase_num = 1;
  params.i_timebase_den = 1000;
  params.i_bframe = 0;
  params.i_keyint_max = kKeyFrameIntervalFrames;
  // No key frames of the encoder's own choosing: a window switch would send a burst the size of
  // a key frame, and receivers ask for one when they need it. Also spares the per-frame analysis.
  params.i_scenecut_threshold = 0;
  params.rc.i_rc_method = X264_RC_CRF;
  params.rc.f_rf_constant = kQualityFactor;
  // One quantizer whatever the picture's complexity (only the cap raises it). Unchanged
  // macroblocks are skipped unexamined only while the quantizer does not fall below the one
  // they were coded at; with the default complexity weighting it wanders from frame to frame.
  params.rc.f_qcompress = 1.0f;

  applyBitrate(params, {settings.maxBitrateKbps, settings.fps, false}, settings.fps);
  params.analyse.i_trellis = 0;
  params.analyse.b_mb_info = 1;
  // SPS/PPS before every key frame: a peer that joins late or lost packets can start decoding.
  params.b_repeat_headers = 1;
  params.b_annexb = 1;
  // The capture converts with BT.601 video-range coefficients; say so, or decoders assume
  // BT.709 for HD sizes and shift the colours.
  params.vui.b_fullrange = 0;
  params.vui.i_colorprim = 6;  // SMPTE 170M
  params.vui.i_transfer = 6;
  params.vui.i_colmatrix = 6;
  return x264_param_apply_profile(&params, "baseline") == 0;
}

}  // namespace

std::unique_ptr<H264Encoder> H264Encoder::open(const H264EncoderSettings& settings) {
  if (settings.width < 2 || settings.height < 2 || settings.width % 2 != 0 || settings.height % 2 != 0) return nullptr;
  x264_param_t params;
  if (!fillParams(params, settings)) return nullptr;
  x264_t* encoder = x264_encoder_open(&params);
  if (encoder == nullptr) return nullptr;
  return std::unique_ptr<H264Encoder>(new H264Encoder(encoder, settings));
}

H264Encoder::H264Encoder(x264_t* encoder, const H264EncoderSettings& settings)
    : encoder_(encoder), settings_(settings), limit_{settings.maxBitrateKbps, settings.fps, false} {}

H264Encoder::~H264Encoder() { x264_encoder_close(encoder_); }

bool H264Encoder::encode(const I420Picture& picture, const std::vector<std::uint8_t>& unchanged, bool keyFrame,
                         std::int64_t timestampMs, EncodedPicture& out) {
  x264_picture_t input;
  x264_picture_init(&input);
  input.img.i_csp = X264_CSP_I420;
  input.img.i_plane = 3;
  for (int plane = 0; plane < 3; ++plane) {
    input.img.plane[plane] = const_cast<std::uint8_t*>(picture.planes[plane]);  // read only
    input.img.i_stride[plane] = picture.strides[plane];
  }
  input.i_type = keyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
  input.i_pts = std::max(timestampMs, lastTimestampMs_ + 1);
  lastTimestampMs_ = input.i_pts;
  const std::size_t macroblocks = std::size_t((settings_.width + 15) / 16) * std::size_t((settings_.height + 15) / 16);
  if (!keyFrame && unchanged.size() == macroblocks) {
    // libx264 may hold the map past this call; it frees it with the picture.
    auto* map = static_cast<std::uint8_t*>(std::malloc(macroblocks));
    if (map != nullptr) {
      for (std::size_t i = 0; i < macroblocks; ++i) map[i] = unchanged[i] != 0 ? X264_MBINFO_CONSTANT : 0;
      input.prop.mb_info = map;
      input.prop.mb_info_free = std::free;
    }
  }

  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  x264_picture_t output;
  const int size = x264_encoder_encode(encoder_, &nals, &nalCount, &input, &output);
  if (size < 0) return false;
  out.annexB.clear();
  if (size > 0) {
    // The payloads of one call lie back to back in memory.
    out.annexB.assign(nals[0].p_payload, nals[0].p_payload + size);
  }
  out.keyFrame = output.b_keyframe != 0;
  return true;
}

std::vector<std::uint8_t> H264Encoder::headers() const {
  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  const int size = x264_encoder_headers(encoder_, &nals, &nalCount);
  if (size <= 0) return {};
  return std::vector<std::uint8_t>(nals[0].p_payload, nals[0].p_payload + size);
}

void H264Encoder::setRateLimit(RateLimit limit) {
  limit.framesPerSecond = std::clamp(limit.framesPerSecond, 1, std::max(settings_.fps, 1));
  if (limit == limit_) return;
  x264_param_t params;
  x264_encoder_parameters(encoder_, &params);
  applyBitrate(params, limit, settings_.fps);
  if (x264_encoder_reconfig(encoder_, &params) == 0) {
    limit_ = limit;
    settings_.maxBitrateKbps = limit.kbps;
  }
}

}  // namespace quorvex::webrtc::impl
