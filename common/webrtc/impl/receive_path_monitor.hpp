#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>

#include "common/webrtc/impl/receive_rate_estimator.hpp"
#include "common/webrtc/video_receiver.hpp"

namespace quorvex::webrtc::impl {

// The viewer's side of rate control: watches the video packets as webrtcbin receives them
// (before the jitter buffer, so their arrival times are the network's), keeps the estimate of
// what the path carries and tells the sender in its RTCP (REMB) while the path is the limit.
class ReceivePathMonitor : public std::enable_shared_from_this<ReceivePathMonitor> {
 public:
  // `videoPayloadType`: the stream's own payload; others (retransmissions) count as bytes only.
  static std::shared_ptr<ReceivePathMonitor> attach(GstElement* webrtcbin, int videoPayloadType);

  VideoReceiver::PathStats stats() const;

 private:
  explicit ReceivePathMonitor(int videoPayloadType) : videoPayloadType_(videoPayloadType) {}
  void watch(GstElement* rtpbin, GObject* session);
  static GstPadProbeReturn onPackets(GstPad*, GstPadProbeInfo* info, gpointer data);
  static gboolean onSendingRtcp(GObject* session, GstBuffer* buffer, gboolean early, gpointer data);
  void onPacket(GstBuffer* buffer, ReceiveRateEstimator::Clock::time_point arrival);
  void appendEstimate(GObject* session, GstBuffer* buffer);

  const int videoPayloadType_;
  mutable std::mutex mutex_;  // streaming and RTCP threads vs. the owner's
  ReceiveRateEstimator estimator_;
  guint mediaSsrc_ = 0;
  ReceiveRateEstimator::Clock::time_point lastReport_{};
  GObject* session_ = nullptr;  // owned reference once watched
};

}  // namespace quorvex::webrtc::impl
