#pragma once

#include <gst/webrtc/webrtc.h>

#include <memory>
#include <vector>

#include "common/webrtc/data_channel.hpp"
#include "common/webrtc/impl/dispatcher.hpp"

namespace quorvex::webrtc::impl {

// Ties a DataChannel to its webrtcbin channel: holds the channel and the signal handlers that
// hand its events to the owner's loop.
class DataChannelLink {
 public:
  // Wraps `channel` (a new reference is taken) and starts listening to it. Any thread.
  static std::shared_ptr<DataChannel> adopt(GstWebRTCDataChannel* channel, std::shared_ptr<Dispatcher> dispatcher);

  DataChannelLink(GstWebRTCDataChannel* channel, std::shared_ptr<Dispatcher> dispatcher);
  ~DataChannelLink();

  GstWebRTCDataChannel* channel() const { return channel_; }
  void disconnect();  // no handler runs after this returns, except one already running elsewhere

 private:
  void listen(const std::weak_ptr<DataChannel>& owner);

  GstWebRTCDataChannel* channel_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::vector<gulong> handlerIds_;
};

}  // namespace quorvex::webrtc::impl
