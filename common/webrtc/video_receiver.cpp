#include "common/webrtc/video_receiver.hpp"

#include <utility>

#include "common/webrtc/impl/video_receiver_branch.hpp"

namespace quorvex::webrtc {

VideoReceiver::VideoReceiver(std::shared_ptr<impl::VideoReceiverBranch> branch) : branch_(std::move(branch)) {}

VideoReceiver::~VideoReceiver() = default;

std::shared_ptr<const VideoReceiver::Frame> VideoReceiver::latestFrame() const { return branch_->latestFrame(); }

VideoReceiver::PathStats VideoReceiver::pathStats() const { return branch_->pathStats(); }

void VideoReceiver::handleFrameReady() {
  // The branch is told of the delivery even when detached, and before onFrame runs.
  branch_->frameDelivered();
  if (detached_) return;
  if (onFrame) onFrame();
}

void VideoReceiver::detach() { detached_ = true; }

}  // namespace quorvex::webrtc
