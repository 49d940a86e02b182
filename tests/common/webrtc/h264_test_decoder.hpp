/*
 * Decodes H.264 in a GStreamer pipeline so that tests can look at the pixels a viewer would see.
 * decode() pushes one access unit into the appsrc and waits at the appsink for its picture, whose
 * luma it copies out. The decoder keeps reference pictures between calls, so a stream must be fed
 * in order, starting with a key frame.
 */
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvex::webrtc::testing {

// A decoded picture's luma plane, tightly packed.
struct DecodedLuma {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> luma;
  // Does not check bounds, so the picture must not be empty. It returns int so that values
  // subtract with a sign and print as numbers.
  int at(int x, int y) const { return luma[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Decodes an Annex B access unit at a time with the decoder the viewer uses, one picture out
// for each in.
class H264TestDecoder {
 public:
  H264TestDecoder() {
    gst_init(nullptr, nullptr);
    // One decoder thread, because frame threading would hold pictures back and decode() waits for
    // one after each push; sync=false hands them over without waiting for their timestamps.
    pipeline_ = gst_parse_launch(
        "appsrc name=in is-live=false format=time caps=video/x-h264,stream-format=byte-stream,alignment=au ! "
        "h264parse ! avdec_h264 max-threads=1 ! videoconvert ! video/x-raw,format=I420 ! "
        "appsink name=out sync=false",
        nullptr);
    // Each lookup returns a reference of its own, which the destructor releases.
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "in");
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~H264TestDecoder() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(source_);
    gst_object_unref(sink_);
    gst_object_unref(pipeline_);
  }
  H264TestDecoder(const H264TestDecoder&) = delete;
  H264TestDecoder& operator=(const H264TestDecoder&) = delete;

  // The picture of `accessUnit`, or nothing when the decoder gives none within a few seconds.
  std::optional<DecodedLuma> decode(const std::vector<std::uint8_t>& accessUnit) {
    // The bytes are copied, and the push below takes over the buffer, so it is not released here.
    GstBuffer* buffer = gst_buffer_new_memdup(accessUnit.data(), accessUnit.size());
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = next_;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    next_ += GST_SECOND / 30;
    gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 10 * GST_SECOND);
    if (sample == nullptr) return std::nullopt;
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
    GstVideoFrame frame;
    DecodedLuma result;
    if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      result.width = GST_VIDEO_FRAME_WIDTH(&frame);
      result.height = GST_VIDEO_FRAME_HEIGHT(&frame);
      // Rows may be padded, so they are copied one by one to leave the plane packed, as at()
      // expects.
      const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
      const auto* plane = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
      for (int y = 0; y < result.height; ++y) {
        result.luma.insert(result.luma.end(), plane + std::size_t(y) * stride, plane + std::size_t(y) * stride + result.width);
      }
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return result;
  }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;
  GstElement* sink_ = nullptr;
  GstClockTime next_ = 0;
};

}  // namespace quorvex::webrtc::testing
