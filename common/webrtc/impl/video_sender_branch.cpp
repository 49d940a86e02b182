#include "common/webrtc/impl/video_sender_branch.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <string>

#include "common/webrtc/impl/encoder_settings.hpp"
#include "common/webrtc/impl/gst_runtime.hpp"

namespace quorvex::webrtc::impl {

namespace {

constexpr int kDefaultPayloadType = 96;
constexpr const char* kDefaultProfileLevelId = "42e01f";
constexpr int kMinBitrateBps = 1000;

GstCaps* rawInputCaps(VideoFrame::Format format, int width, int height, int fps) {
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                      format == VideoFrame::Format::i420 ? "I420" : "BGRx", "width", G_TYPE_INT, width,
                                      "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps, 1,
                                      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  // The capture converts with BT.601 video-range coefficients; say so, or the decoder assumes
  // BT.709 for HD sizes and shifts the colours.
  if (format == VideoFrame::Format::i420) gst_caps_set_simple(caps, "colorimetry", G_TYPE_STRING, "bt601", nullptr);
  return caps;
}

bool isUsable(const VideoFrame& frame) {
  if (!frame.pixels || frame.width <= 1 || frame.height <= 1) return false;
  if (frame.format == VideoFrame::Format::bgrx) {
    return frame.strides[0] >= frame.width * 4 && frame.size >= std::size_t(frame.strides[0]) * std::size_t(frame.height);
  }
  const std::size_t chromaRows = std::size_t(frame.height + 1) / 2;
  const int chromaWidth = (frame.width + 1) / 2;
  return frame.strides[0] >= frame.width && frame.strides[1] >= chromaWidth && frame.strides[2] >= chromaWidth &&
         frame.offsets[0] + std::size_t(frame.strides[0]) * std::size_t(frame.height) <= frame.size &&
         frame.offsets[1] + std::size_t(frame.strides[1]) * chromaRows <= frame.size &&
         frame.offsets[2] + std::size_t(frame.strides[2]) * chromaRows <= frame.size;
}

// No profile-level-id here: the payloader derives its own from the stream's SPS, and x264's
// constrained baseline reads 42c0xx, which would not intersect with 42e01f.
GstCaps* rtpSendCaps(int payloadType) {
  return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                             "H264", "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, payloadType,
                             "packetization-mode", G_TYPE_STRING, "1", nullptr);
}

// Answers the payloader's caps query with our RTP caps alone. Otherwise the offered
// profile-level-id (42e01f, level 3.1) reaches the encoder as a level limit, and x264 refuses any
// picture above 1280×720. Peers decode the level the stream carries, as browsers do.
GstPadProbeReturn answerCapsQueryWithoutLevel(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (query == nullptr || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return GST_PAD_PROBE_OK;
  GstElement* filter = gst_pad_get_parent_element(pad);
  if (filter == nullptr) return GST_PAD_PROBE_OK;
  GstCaps* own = nullptr;
  g_object_get(filter, "caps", &own, nullptr);
  gst_object_unref(filter);
  if (own == nullptr) return GST_PAD_PROBE_OK;
  GstCaps* queried = nullptr;
  gst_query_parse_caps(query, &queried);
  GstCaps* result = queried != nullptr ? gst_caps_intersect_full(queried, own, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(own);
  gst_query_set_caps_result(query, result);
  gst_caps_unref(result);
  gst_caps_unref(own);
  return GST_PAD_PROBE_HANDLED;
}

std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

GstPadProbeReturn countEncoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& stats = **static_cast<std::shared_ptr<EncoderStats>*>(data);
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    stats.bytes.fetch_add(gst_buffer_get_size(buffer));
    stats.frames.fetch_add(1);
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
      stats.keyFrames.fetch_add(1);
      stats.lastKeyFrameNs.store(steadyNowNs());
    }
  }
  return GST_PAD_PROBE_OK;
}

// A receiver's key-frame request (PLI/FIR, as an upstream force-key-unit event) reaches the
// encoder here; the encoder makes its key frame from the next input, so the last picture goes
// in again.
GstPadProbeReturn repeatOnKeyFrameRequest(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && gst_video_event_is_force_key_unit(event)) {
    (*static_cast<std::shared_ptr<FramePacer>*>(data))->repeatForKeyFrame();
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

std::unique_ptr<VideoSenderBranch> VideoSenderBranch::attach(GstElement* pipeline, GstElement* webrtcbin,
                                                             const VideoSenderConfig& config) {
  GstElement* appsrc = makeElement("appsrc");
  GstElement* convert = makeElement("videoconvert");
  GstElement* scale = makeElement("videoscale");
  GstElement* scaleCaps = makeElement("capsfilter");
  GstElement* encoder = makeElement("x264enc");
  GstElement* h264Caps = makeElement("capsfilter");
  GstElement* payloader = makeElement("rtph264pay");
  GstElement* rtpCaps = makeElement("capsfilter");
  GstElement* all[] = {appsrc, convert, scale, scaleCaps, encoder, h264Caps, payloader, rtpCaps};
  if (std::any_of(std::begin(all), std::end(all), [](GstElement* e) { return e == nullptr; })) {
    for (GstElement* element : all) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return nullptr;
  }

  std::unique_ptr<VideoSenderBranch> branch(new VideoSenderBranch());
  branch->maxBitrateBps_ = std::max(config.maxBitrateBps, kMinBitrateBps);
  VideoSenderBranch* self = branch.get();
  std::weak_ptr<EncoderStats> stats = branch->stats_;
  branch->pacer_ = std::make_shared<FramePacer>(
      FramePacer::Hooks{
          [self](const VideoFrame& frame) { self->pushToEncoder(frame); },
          [self] { self->requestKeyFrame(); },
          [stats] {
            auto held = stats.lock();
            return FramePacer::Clock::time_point(std::chrono::nanoseconds(held ? held->lastKeyFrameNs.load() : 0));
          }},
      config.maxFramerate);

  g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
               "max-buffers", guint64(2), "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
  GstCaps* scaled = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
  g_object_set(scaleCaps, "caps", scaled, nullptr);
  gst_caps_unref(scaled);
  configureH264Encoder(encoder, branch->maxBitrateBps_ / 1000);
  GstCaps* h264 = gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, "constrained-baseline",
                                      "stream-format", G_TYPE_STRING, "byte-stream", nullptr);
  g_object_set(h264Caps, "caps", h264, nullptr);
  gst_caps_unref(h264);
  // SPS/PPS before every key frame: a peer that joins late or lost packets can start decoding.
  g_object_set(payloader, "config-interval", -1, "pt", guint(kDefaultPayloadType), nullptr);
  gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
  GstCaps* rtp = rtpSendCaps(kDefaultPayloadType);
  g_object_set(rtpCaps, "caps", rtp, nullptr);
  gst_caps_unref(rtp);

  for (GstElement* element : all) {
    gst_object_ref(element);  // the branch keeps its own reference beside the pipeline's
  }
  branch->appsrc_ = appsrc;
  branch->scaleCaps_ = scaleCaps;
  branch->encoder_ = encoder;
  branch->payloader_ = payloader;
  branch->rtpCaps_ = rtpCaps;
  gst_object_unref(convert);
  gst_object_unref(scale);
  gst_object_unref(h264Caps);

  gst_bin_add_many(GST_BIN(pipeline), appsrc, convert, scale, scaleCaps, encoder, h264Caps, payloader, rtpCaps,
                   nullptr);
  if (!gst_element_link_many(appsrc, convert, scale, scaleCaps, encoder, h264Caps, payloader, rtpCaps, nullptr)) {
    return nullptr;  // the elements stay in the pipeline, unlinked and idle, until it goes
  }

  GstRef<GstPad> sinkPad(gst_element_request_pad_simple(webrtcbin, "sink_%u"));
  GstRef<GstPad> rtpSink(gst_element_get_static_pad(rtpCaps, "sink"));
  gst_pad_add_probe(rtpSink.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, answerCapsQueryWithoutLevel, nullptr, nullptr);
  GstRef<GstPad> rtpPad(gst_element_get_static_pad(rtpCaps, "src"));
  if (!sinkPad || gst_pad_link(rtpPad.get(), sinkPad.get()) != GST_PAD_LINK_OK) return nullptr;

  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(sinkPad.get(), "transceiver", &transceiver, nullptr);
  if (transceiver != nullptr) {
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    branch->transceiver_ = GST_OBJECT(transceiver);
  }
  branch->applyTransceiverCaps(kDefaultPayloadType, kDefaultProfileLevelId);

  GstRef<GstPad> encodedPad(gst_element_get_static_pad(encoder, "src"));
  gst_pad_add_probe(encodedPad.get(), GST_PAD_PROBE_TYPE_BUFFER, countEncoded,
                    new std::shared_ptr<EncoderStats>(branch->stats_),
                    [](gpointer data) { delete static_cast<std::shared_ptr<EncoderStats>*>(data); });
  gst_pad_add_probe(encodedPad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, repeatOnKeyFrameRequest,
                    new std::shared_ptr<FramePacer>(branch->pacer_),
                    [](gpointer data) { delete static_cast<std::shared_ptr<FramePacer>*>(data); });

  for (GstElement* element : all) gst_element_sync_state_with_parent(element);
  return branch;
}

VideoSenderBranch::~VideoSenderBranch() {
  detach();
  for (GstElement* element : {appsrc_, scaleCaps_, encoder_, payloader_, rtpCaps_}) {
    if (element != nullptr) gst_object_unref(element);
  }
  if (transceiver_ != nullptr) gst_object_unref(transceiver_);
}

void VideoSenderBranch::applyTransceiverCaps(int payloadType, const std::string& profileLevelId) {
  if (transceiver_ == nullptr) return;
  GstCaps* preferences = rtpSendCaps(payloadType);
  gst_caps_set_simple(preferences, "profile-level-id", G_TYPE_STRING, profileLevelId.c_str(), nullptr);
  g_object_set(transceiver_, "codec-preferences", preferences, nullptr);
  gst_caps_unref(preferences);
}

void VideoSenderBranch::useOfferedPayload(const H264Payload& payload) {
  g_object_set(payloader_, "pt", guint(payload.payloadType), nullptr);
  GstCaps* rtp = rtpSendCaps(payload.payloadType);
  g_object_set(rtpCaps_, "caps", rtp, nullptr);
  gst_caps_unref(rtp);
  applyTransceiverCaps(payload.payloadType, payload.profileLevelId);
}

void VideoSenderBranch::setOutputFormat(int width, int height, int fps) {
  if (width <= 0 || height <= 0 || fps <= 0) return;
  // 4:2:0 needs even sides.
  width &= ~1;
  height &= ~1;
  if (width == 0 || height == 0) return;
  GstCaps* scaled = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                        nullptr);
  g_object_set(scaleCaps_, "caps", scaled, nullptr);
  gst_caps_unref(scaled);
  std::lock_guard lock(mutex_);
  if (fps != outputFps_) {
    outputFps_ = fps;
    inputWidth_ = 0;  // the next frame announces the new rate
  }
}

void VideoSenderBranch::pushFrame(const VideoFrame& frame) {
  if (detached_.load() || !isUsable(frame)) return;
  pacer_->offer(frame);
}

void VideoSenderBranch::pushToEncoder(const VideoFrame& frame) {
  if (detached_.load()) return;
  {
    std::lock_guard lock(mutex_);
    if (frame.width != inputWidth_ || frame.height != inputHeight_ || frame.format != inputFormat_) {
      inputWidth_ = frame.width;
      inputHeight_ = frame.height;
      inputFormat_ = frame.format;
      GstCaps* caps = rawInputCaps(frame.format, frame.width, frame.height, outputFps_);
      gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);  // travels in order with the buffers
      gst_caps_unref(caps);
    }
  }

  auto* holder = new std::shared_ptr<const std::uint8_t>(frame.pixels);
  GstBuffer* buffer = gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(holder->get()), frame.size, 0, frame.size, holder,
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(data); });
  const bool i420 = frame.format == VideoFrame::Format::i420;
  gsize offsets[GST_VIDEO_MAX_PLANES] = {frame.offsets[0], frame.offsets[1], frame.offsets[2]};
  gint strides[GST_VIDEO_MAX_PLANES] = {frame.strides[0], frame.strides[1], frame.strides[2]};
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, i420 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_BGRx,
                                 guint(frame.width), guint(frame.height), i420 ? 3 : 1, offsets, strides);
  gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);  // takes the buffer; fails quietly when stopped
}

void VideoSenderBranch::setMaxBitrate(int bps) {
  bps = std::max(bps, kMinBitrateBps);
  maxBitrateBps_ = bps;
  g_object_set(encoder_, "bitrate", guint(bps / 1000), nullptr);  // x264enc takes kbit/s in any state
}

void VideoSenderBranch::setMaxFramerate(int fps) { pacer_->setMaxFramerate(fps); }

void VideoSenderBranch::requestKeyFrame() {
  GstRef<GstPad> pad(gst_element_get_static_pad(encoder_, "src"));
  gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

int VideoSenderBranch::maxBitrate() const {
  guint kbps = 0;
  g_object_get(encoder_, "bitrate", &kbps, nullptr);
  return int(kbps) * 1000;
}

int VideoSenderBranch::maxFramerate() const { return pacer_->maxFramerate(); }

void VideoSenderBranch::detach() {
  detached_ = true;
  pacer_->stop();
}

}  // namespace quorvex::webrtc::impl
