#include "common/webrtc/impl/video_sender_branch.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <string>

#include "common/webrtc/impl/gst_runtime.hpp"
#include "common/webrtc/impl/packet_pacer.hpp"
#include "common/webrtc/impl/sender_feedback_tap.hpp"

namespace quorvex::webrtc::impl {

namespace {

constexpr int kDefaultPayloadType = 96;
constexpr const char* kDefaultProfileLevelId = "42e01f";
// The encoder is given kbit/s by integer division, so anything below 1000 would reach it as 0.
constexpr int kMinBitrateBps = 1000;

bool isUsable(const VideoFrame& frame) {
  // A side of 1 would become 0 when rounded down to even.
  if (!frame.pixels || frame.width <= 1 || frame.height <= 1) return false;
  if (frame.format == VideoFrame::Format::bgrx) {
    // The product is formed in size_t, after the stride test has ruled out negative values.
    return frame.strides[0] >= frame.width * 4 && frame.size >= std::size_t(frame.strides[0]) * std::size_t(frame.height);
  }
  // Chroma sides round up: a 5×3 frame needs chroma planes of 3×2.
  const std::size_t chromaRows = std::size_t(frame.height + 1) / 2;
  const int chromaWidth = (frame.width + 1) / 2;
  // The stride tests come first, so the casts that follow see positive values. Each plane then has
  // to end within the buffer.
  return frame.strides[0] >= frame.width && frame.strides[1] >= chromaWidth && frame.strides[2] >= chromaWidth &&
         frame.offsets[0] + std::size_t(frame.strides[0]) * std::size_t(frame.height) <= frame.size &&
         frame.offsets[1] + std::size_t(frame.strides[1]) * chromaRows <= frame.size &&
         frame.offsets[2] + std::size_t(frame.strides[2]) * chromaRows <= frame.size;
}

// No profile-level-id here: the payloader derives its own from the stream's SPS, and x264's
// constrained baseline reads 42c0xx, which would not intersect with 42e01f.
// The stream's SSRC is fixed up front: the answer names it beside its retransmission stream's
// (a=ssrc-group:FID), which receivers need to tell the two apart.
GstCaps* rtpSendCaps(int payloadType, guint ssrc) {
  return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                             "H264", "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, payloadType,
                             "packetization-mode", G_TYPE_STRING, "1", "ssrc", G_TYPE_UINT, ssrc, nullptr);
}

// Answers the payloader's caps query with our RTP caps alone. Otherwise the offered
// profile-level-id (42e01f, level 3.1) becomes a limit on the stream, which pictures above
// 1280×720 exceed. Peers decode the level the stream carries, as browsers do.
GstPadProbeReturn answerCapsQueryWithoutLevel(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  // Other queries pass through to the caps filter as usual.
  if (query == nullptr || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return GST_PAD_PROBE_OK;
  GstElement* filter = gst_pad_get_parent_element(pad);
  if (filter == nullptr) return GST_PAD_PROBE_OK;
  GstCaps* own = nullptr;
  // The caps are read at each query, so a payload type set later by useOfferedPayload is answered
  // correctly. The getter returns a reference that has to be released.
  g_object_get(filter, "caps", &own, nullptr);
  gst_object_unref(filter);
  if (own == nullptr) return GST_PAD_PROBE_OK;
  GstCaps* queried = nullptr;
  gst_query_parse_caps(query, &queried);
  // A query may carry a filter of its own. Intersecting in this mode keeps the filter's order of
  // preference; without a filter our caps are the whole answer.
  GstCaps* result = queried != nullptr ? gst_caps_intersect_full(queried, own, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(own);
  gst_query_set_caps_result(query, result);
  gst_caps_unref(result);
  gst_caps_unref(own);
  // Handled means the query is answered here and goes no further; passing it on would bring the
  // peer's level back in.
  return GST_PAD_PROBE_HANDLED;
}

// A plain integer fits in an atomic; the pacer's hook in attach turns it back into a time point.
std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

GstPadProbeReturn countEncoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& stats = **static_cast<std::shared_ptr<EncoderStats>*>(data);
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    stats.bytes.fetch_add(gst_buffer_get_size(buffer));
    stats.frames.fetch_add(1);
    // The push hook in attach sets this flag on everything but key frames, so its absence marks
    // one.
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
      stats.keyFrames.fetch_add(1);
      stats.lastKeyFrameNs.store(steadyNowNs());
    }
  }
  return GST_PAD_PROBE_OK;
}

// A receiver's key-frame request (PLI/FIR) arrives as an upstream force-key-unit event.
GstPadProbeReturn forwardKeyFrameRequest(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && gst_video_event_is_force_key_unit(event)) {
    (*static_cast<std::function<void()>*>(data))();
  }
  // The event is only observed and travels on.
  return GST_PAD_PROBE_OK;
}

GstCaps* encodedCaps(const H264EncoderSettings& settings) {
  return gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING,
                             "au", "profile", G_TYPE_STRING, "constrained-baseline", "width", G_TYPE_INT,
                             settings.width, "height", G_TYPE_INT, settings.height, "framerate", GST_TYPE_FRACTION,
                             settings.fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

}  // namespace

std::unique_ptr<VideoSenderBranch> VideoSenderBranch::attach(GstElement* pipeline, GstElement* webrtcbin,
                                                             const VideoSenderConfig& config) {
  GstElement* appsrc = makeElement("appsrc");
  GstElement* payloader = makeElement("rtph264pay");
  GstElement* rtpCaps = makeElement("capsfilter");
  GstElement* all[] = {appsrc, payloader, rtpCaps};
  if (std::any_of(std::begin(all), std::end(all), [](GstElement* e) { return e == nullptr; })) {
    for (GstElement* element : all) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return nullptr;
  }

  std::unique_ptr<VideoSenderBranch> branch(new VideoSenderBranch());
  VideoSenderBranch* self = branch.get();
  std::weak_ptr<EncoderStats> stats = branch->stats_;
  // The encoder thread feeds appsrc; the branch's own reference keeps it until detach() has
  // stopped the thread.
  branch->encodeLoop_ = std::make_shared<EncodeLoop>(
      EncodeLoop::Hooks{
          [appsrc](const H264EncoderSettings& settings) {
            GstCaps* caps = encodedCaps(settings);
            gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);  // travels in order with the buffers
            gst_caps_unref(caps);
          },
          [appsrc](const EncodedPicture& picture) {
            GstBuffer* buffer = gst_buffer_new_memdup(picture.annexB.data(), picture.annexB.size());
            if (!picture.keyFrame) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);  // takes the buffer; fails quietly when stopped
          }},
      SendRateController::kStartBps / 1000);
  branch->pacer_ = std::make_shared<FramePacer>(
      FramePacer::Hooks{
          [self](const VideoFrame& frame) { self->encodeLoop_->submit(frame); },
          [self] { self->encodeLoop_->forceKeyFrame(); },
          [stats] {
            auto held = stats.lock();
            return FramePacer::Clock::time_point(std::chrono::nanoseconds(held ? held->lastKeyFrameNs.load() : 0));
          }},
      config.maxFramerate);
  branch->rate_ = std::make_shared<RateAdaptation>(branch->encodeLoop_, branch->pacer_,
                                                   std::max(config.maxBitrateBps, kMinBitrateBps), config.maxFramerate);

  // Encoded pictures are never dropped (the next one refers to them); the encoder thread is
  // where frames give way when the machine is slow.
  g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE, nullptr);
  // SPS/PPS before every key frame: a peer that joins late or lost packets can start decoding.
  g_object_set(payloader, "config-interval", -1, "pt", guint(kDefaultPayloadType), "ssrc", branch->ssrc_, nullptr);
  gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
  GstCaps* rtp = rtpSendCaps(kDefaultPayloadType, branch->ssrc_);
  g_object_set(rtpCaps, "caps", rtp, nullptr);
  gst_caps_unref(rtp);

  for (GstElement* element : all) {
    gst_object_ref(element);  // the branch keeps its own reference beside the pipeline's
  }
  branch->appsrc_ = appsrc;
  branch->payloader_ = payloader;
  branch->rtpCaps_ = rtpCaps;

  gst_bin_add_many(GST_BIN(pipeline), appsrc, payloader, rtpCaps, nullptr);
  if (!gst_element_link_many(appsrc, payloader, rtpCaps, nullptr)) {
    return nullptr;  // the elements stay in the pipeline, unlinked and idle, until it goes
  }

  GstRef<GstPad> sinkPad(gst_element_request_pad_simple(webrtcbin, "sink_%u"));
  GstRef<GstPad> rtpSink(gst_element_get_static_pad(rtpCaps, "sink"));
  gst_pad_add_probe(rtpSink.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, answerCapsQueryWithoutLevel, nullptr, nullptr);
  GstRef<GstPad> rtpPad(gst_element_get_static_pad(rtpCaps, "src"));
  if (!sinkPad || gst_pad_link(rtpPad.get(), sinkPad.get()) != GST_PAD_LINK_OK) return nullptr;
  installPacketPacer(rtpPad.get(), branch->rate_);
  tapSenderFeedback(webrtcbin, branch->ssrc_, branch->rate_);

  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(sinkPad.get(), "transceiver", &transceiver, nullptr);
  if (transceiver != nullptr) {
    // Lost packets are sent again on the RTX payload when the receiver asks (NACK).
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack", TRUE, nullptr);
    branch->transceiver_ = GST_OBJECT(transceiver);
  }
  branch->applyTransceiverCaps(kDefaultPayloadType, kDefaultProfileLevelId);

  GstRef<GstPad> encodedPad(gst_element_get_static_pad(appsrc, "src"));
  gst_pad_add_probe(encodedPad.get(), GST_PAD_PROBE_TYPE_BUFFER, countEncoded,
                    new std::shared_ptr<EncoderStats>(branch->stats_),
                    [](gpointer data) { delete static_cast<std::shared_ptr<EncoderStats>*>(data); });
  // The probe may outlive the branch inside the pipeline, so it holds the encoder and pacer weakly.
  std::weak_ptr<EncodeLoop> loop = branch->encodeLoop_;
  std::weak_ptr<FramePacer> pacer = branch->pacer_;
  gst_pad_add_probe(encodedPad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, forwardKeyFrameRequest,
                    new std::function<void()>([loop, pacer] { requestKeyFrameOf(loop.lock(), pacer.lock()); }),
                    [](gpointer data) { delete static_cast<std::function<void()>*>(data); });

  for (GstElement* element : all) gst_element_sync_state_with_parent(element);
  return branch;
}

VideoSenderBranch::~VideoSenderBranch() {
  // The encoder thread pushes into appsrc, so it has to stop before the references below are
  // dropped.
  detach();
  for (GstElement* element : {appsrc_, payloader_, rtpCaps_}) {
    if (element != nullptr) gst_object_unref(element);
  }
  if (transceiver_ != nullptr) gst_object_unref(transceiver_);
}

void VideoSenderBranch::applyTransceiverCaps(int payloadType, const std::string& profileLevelId) {
  if (transceiver_ == nullptr) return;
  GstCaps* preferences = rtpSendCaps(payloadType, ssrc_);
  // The receiver's bandwidth estimate (REMB) and its repair requests are what the sender's rate follows.
  gst_caps_set_simple(preferences, "profile-level-id", G_TYPE_STRING, profileLevelId.c_str(), "rtcp-fb-nack",
                      G_TYPE_BOOLEAN, TRUE, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-goog-remb", G_TYPE_BOOLEAN,
                      TRUE, nullptr);
  g_object_set(transceiver_, "codec-preferences", preferences, nullptr);
  gst_caps_unref(preferences);
}

void VideoSenderBranch::useOfferedPayload(const H264Payload& payload) {
  g_object_set(payloader_, "pt", guint(payload.payloadType), nullptr);
  GstCaps* rtp = rtpSendCaps(payload.payloadType, ssrc_);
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
  rate_->setOutputFormat(width, height, fps);
}

void VideoSenderBranch::pushFrame(const VideoFrame& frame) {
  // Frames that arrive after detach(), or whose planes do not fit their buffer, are dropped
  // without notice.
  if (detached_.load() || !isUsable(frame)) return;
  pacer_->offer(frame);
}

void VideoSenderBranch::setMaxBitrate(int bps) { rate_->setCap(std::max(bps, kMinBitrateBps)); }

void VideoSenderBranch::setMaxFramerate(int fps) { rate_->setMaxFramerate(fps); }

void VideoSenderBranch::requestKeyFrame() { requestKeyFrameOf(encodeLoop_, pacer_); }

void VideoSenderBranch::requestKeyFrameOf(const std::shared_ptr<EncodeLoop>& loop,
                                          const std::shared_ptr<FramePacer>& pacer) {
  // The encoder makes its key frame from the next input: the pacer sends the last picture again.
  if (loop && pacer) pacer->repeatForKeyFrame();
}

int VideoSenderBranch::maxBitrate() const { return rate_->capBps() / 1000 * 1000; }

int VideoSenderBranch::maxFramerate() const { return rate_->maxFramerate(); }

void VideoSenderBranch::detach() {
  // The flag turns new frames away first, then the pacer stops feeding the encoder, and the
  // encoder stops last. The destructor runs this again after an explicit detach(), so both stop()
  // calls have to bear repeating.
  detached_ = true;
  pacer_->stop();
  encodeLoop_->stop();
}

}  // namespace quorvex::webrtc::impl
