#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "common/webrtc/impl/dispatcher.hpp"
#include "common/webrtc/impl/receive_path_monitor.hpp"
#include "common/webrtc/video_receiver.hpp"

namespace quorvex::webrtc::impl {

// The decoding side of a VideoReceiver: built when webrtcbin exposes the transceiver's pad,
// on that streaming thread; keeps the newest frame for the owner's loop.
class VideoReceiverBranch : public std::enable_shared_from_this<VideoReceiverBranch> {
 public:
  VideoReceiverBranch(std::shared_ptr<Dispatcher> dispatcher, GstObject* transceiver);
  ~VideoReceiverBranch();

  void setOwner(std::weak_ptr<VideoReceiver> owner) { owner_ = std::move(owner); }
  GstObject* transceiver() const { return transceiver_; }

  // Streaming thread: depayloader → parser → decoder → BGRx → appsink, linked to `pad`.
  bool linkDecoder(GstElement* pipeline, GstPad* pad);

  std::shared_ptr<const VideoReceiver::Frame> latestFrame() const;
  void setPathMonitor(std::shared_ptr<ReceivePathMonitor> monitor) { pathMonitor_ = std::move(monitor); }
  VideoReceiver::PathStats pathStats() const { return pathMonitor_ ? pathMonitor_->stats() : VideoReceiver::PathStats{}; }
  void frameDelivered() { notifyPending_ = false; }

 private:
  // Asks the sender for a key frame when the decoder takes pictures in and gives none out.
  static void watchForStalls(GstElement* decoder);
  static GstFlowReturn onNewSample(GstAppSink* appsink, gpointer data);
  void storeSample(GstSample* sample);

  std::shared_ptr<Dispatcher> dispatcher_;
  GstObject* transceiver_;  // owned reference
  std::weak_ptr<VideoReceiver> owner_;
  std::atomic<bool> linked_{false};
  std::atomic<bool> notifyPending_{false};
  mutable std::mutex mutex_;  // guards latest_ (decoder thread vs. owner thread)
  std::shared_ptr<const VideoReceiver::Frame> latest_;
  std::shared_ptr<ReceivePathMonitor> pathMonitor_;  // set once, before any thread reads it
};

}  // namespace quorvex::webrtc::impl
