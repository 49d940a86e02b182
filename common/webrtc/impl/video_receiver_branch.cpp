/*
 * Builds the H.264 decoding chain for one received video track and keeps the newest decoded
 * picture for the owner to fetch. linkDecoder runs when the pad appears; from then on each sample
 * from appsink goes through onNewSample to storeSample, which maps it, replaces the stored frame
 * under the mutex and dispatches a notice. The owner then calls latestFrame from its own loop.
 * Probes around the decoder feed a stall watch that can request a key frame. The callbacks hold
 * the branch weakly, because the pipeline can outlive it.
 */
#include "common/webrtc/impl/video_receiver_branch.hpp"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>

#include "common/webrtc/impl/decode_stall_watch.hpp"
#include "common/webrtc/impl/events.hpp"
#include "common/webrtc/impl/gst_runtime.hpp"

namespace quorvex::webrtc::impl {

VideoReceiverBranch::VideoReceiverBranch(std::shared_ptr<Dispatcher> dispatcher, GstObject* transceiver)
    : dispatcher_(std::move(dispatcher)), transceiver_(GST_OBJECT(gst_object_ref(transceiver))) {}

VideoReceiverBranch::~VideoReceiverBranch() { gst_object_unref(transceiver_); }

bool VideoReceiverBranch::linkDecoder(GstElement* pipeline, GstPad* pad) {
  // The first caller wins and later ones get false, which makes the caller treat a second pad as
  // unwanted media. The flag stays set after a failed build too.
  if (linked_.exchange(true)) return false;
  GstElement* queue = makeElement("queue");
  GstElement* depayloader = makeElement("rtph264depay");
  GstElement* parser = makeElement("h264parse");
  GstElement* decoder = makeElement("avdec_h264");
  GstElement* convert = makeElement("videoconvert");
  GstElement* appsink = makeElement("appsink");
  GstElement* all[] = {queue, depayloader, parser, decoder, convert, appsink};
  if (std::any_of(std::begin(all), std::end(all), [](GstElement* e) { return e == nullptr; })) {
    for (GstElement* element : all) {
      // New elements carry a floating reference. Sinking it first turns it into an ordinary one,
      // so that the unref frees the element.
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return false;
  }
  // After a loss, ask the sender for a key frame (PLI) and show nothing broken meanwhile.
  g_object_set(depayloader, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  g_object_set(decoder, "output-corrupt", FALSE, nullptr);
  GstCaps* bgrx = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
  // One buffer with drop enabled means a slow reader loses old pictures instead of delaying new
  // ones, and without sync a picture is handed over as soon as it is decoded.
  g_object_set(appsink, "caps", bgrx, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
  gst_caps_unref(bgrx);

  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &VideoReceiverBranch::onNewSample;
  // appsink owns this heap-allocated weak pointer and deletes it through the notify function. A
  // strong pointer here would keep the branch alive as long as the pipeline.
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new std::weak_ptr<VideoReceiverBranch>(weak_from_this()),
                             [](gpointer data) { delete static_cast<std::weak_ptr<VideoReceiverBranch>*>(data); });

  gst_bin_add_many(GST_BIN(pipeline), queue, depayloader, parser, decoder, convert, appsink, nullptr);
  if (!gst_element_link_many(queue, depayloader, parser, decoder, convert, appsink, nullptr)) return false;
  watchForStalls(decoder);
  // The elements join the pipeline's state before the incoming pad is linked, so the first packets
  // do not meet elements that are still stopped and refuse data.
  for (GstElement* element : all) gst_element_sync_state_with_parent(element);
  GstRef<GstPad> queuePad(gst_element_get_static_pad(queue, "sink"));
  return gst_pad_link(pad, queuePad.get()) == GST_PAD_LINK_OK;
}

void VideoReceiverBranch::watchForStalls(GstElement* decoder) {
  // The two probes share one watch: pictures entering the decoder are set against pictures leaving
  // it. Each probe owns its own shared pointer, so the watch lives until both are gone.
  auto watch = std::make_shared<DecodeStallWatch>();
  GstRef<GstPad> in(gst_element_get_static_pad(decoder, "sink"));
  GstRef<GstPad> out(gst_element_get_static_pad(decoder, "src"));
  if (!in || !out) return;
  gst_pad_add_probe(
      in.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
        if ((*static_cast<std::shared_ptr<DecodeStallWatch>*>(data))->pictureIn(DecodeStallWatch::Clock::now())) {
          // Upstream, the RTP session turns this into a key-frame request (PLI) to the sender.
          gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        }
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<DecodeStallWatch>(watch),
      [](gpointer data) { delete static_cast<std::shared_ptr<DecodeStallWatch>*>(data); });
  gst_pad_add_probe(
      out.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        (*static_cast<std::shared_ptr<DecodeStallWatch>*>(data))->pictureOut(DecodeStallWatch::Clock::now());
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<DecodeStallWatch>(watch),
      [](gpointer data) { delete static_cast<std::shared_ptr<DecodeStallWatch>*>(data); });
}

GstFlowReturn VideoReceiverBranch::onNewSample(GstAppSink* appsink, gpointer data) {
  HandlerScope scope;
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (sample == nullptr) return GST_FLOW_OK;
  if (auto self = static_cast<std::weak_ptr<VideoReceiverBranch>*>(data)->lock()) self->storeSample(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

namespace {

// A decoded frame that stays mapped, and its buffer alive, for as long as anyone holds it.
class MappedFrame final : public VideoReceiver::Frame {
 public:
  static std::shared_ptr<const VideoReceiver::Frame> map(GstSample* sample) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return nullptr;
    auto frame = std::shared_ptr<MappedFrame>(new MappedFrame);
    // The mapping takes its own reference to the buffer, which lets onNewSample release the sample
    // while a reader still uses the pixels.
    if (!gst_video_frame_map(&frame->video_, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return nullptr;
    frame->mapped_ = true;
    // BGRx is a packed format, so plane 0 holds the whole picture. Rows lie stride bytes apart,
    // which may be more than width * 4.
    frame->bgrx = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame->video_, 0));
    frame->stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame->video_, 0);
    frame->width = GST_VIDEO_FRAME_WIDTH(&frame->video_);
    frame->height = GST_VIDEO_FRAME_HEIGHT(&frame->video_);
    return frame;
  }

  ~MappedFrame() {
    if (mapped_) gst_video_frame_unmap(&video_);
  }

 private:
  MappedFrame() = default;
  GstVideoFrame video_{};
  bool mapped_ = false;
};

}  // namespace

void VideoReceiverBranch::storeSample(GstSample* sample) {
  auto frame = MappedFrame::map(sample);
  if (!frame) return;
  {
    // Mapping happens before the lock is taken, so latestFrame waits only for the pointer to be
    // replaced. A reader that already holds the previous frame keeps it valid through its shared
    // pointer.
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
  }
  // One notice covers every frame stored before the owner reads.
  if (notifyPending_.exchange(true)) return;
  // With three frames stored before frameDelivered() clears the flag, only the first gets here;
  // the owner receives one notice and reads the third frame.
  dispatcher_->dispatch([owner = owner_] {
    if (auto receiver = owner.lock()) Events::frameReady(*receiver);
  });
}

std::shared_ptr<const VideoReceiver::Frame> VideoReceiverBranch::latestFrame() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

}  // namespace quorvex::webrtc::impl
