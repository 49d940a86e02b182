/*
 * Forwards each event to the matching private handler of a PeerConnection, DataChannel or
 * VideoReceiver, keeping no state and making no checks. The functions take references, so the
 * caller must hold a live object; the data channel's tasks do so by locking a weak pointer first.
 * Call them on the owner's thread, as the handlers' state is not locked for the channel.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/webrtc/data_channel.hpp"
#include "common/webrtc/peer_connection.hpp"
#include "common/webrtc/video_receiver.hpp"

namespace quorvex::webrtc::impl {

// The one door through which posted GStreamer events reach the owner-thread handlers, which
// stay private to everyone else.
struct Events {
  static void localCandidate(PeerConnection& connection, int mlineIndex, const std::string& candidate) {
    connection.handleLocalCandidate(mlineIndex, candidate);
  }
  static void iceState(PeerConnection& connection, IceConnectionState state) { connection.handleIceState(state); }
  static void gatheringComplete(PeerConnection& connection) { connection.handleGatheringComplete(); }
  static void pipelineError(PeerConnection& connection, const Error& error) {
    connection.handlePipelineError(error);
  }
  static void remoteChannel(PeerConnection& connection, std::shared_ptr<DataChannel> channel) {
    connection.handleRemoteChannel(std::move(channel));
  }
  static void channelState(DataChannel& channel, DataChannel::State state) { channel.handleState(state); }
  // `binary` is false for text signals and true for byte signals; both carry their payload in a
  // string.
  static void channelMessage(DataChannel& channel, const std::string& data, bool binary) {
    channel.handleMessage(data, binary);
  }
  static void channelBufferedAmountLow(DataChannel& channel) { channel.handleBufferedAmountLow(); }
  static void frameReady(VideoReceiver& receiver) { receiver.handleFrameReady(); }
};

}  // namespace quorvex::webrtc::impl
