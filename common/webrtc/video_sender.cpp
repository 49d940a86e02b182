/*
 * Each call is handed to the branch object owned here, and the pointer to it is the only state
 * kept. The one conversion is in the raw-pixel pushFrame, which packs a single plane into a
 * VideoFrame and sends it down the same path as a ready-made frame.
 */
#include "common/webrtc/video_sender.hpp"

#include <utility>

#include "common/webrtc/impl/video_sender_branch.hpp"

namespace quorvex::webrtc {

VideoSender::VideoSender(std::unique_ptr<impl::VideoSenderBranch> branch) : branch_(std::move(branch)) {}
// Defined here, where the branch type is complete, because unique_ptr needs that to delete it.
VideoSender::~VideoSender() = default;

void VideoSender::setOutputFormat(int width, int height, int fps) { branch_->setOutputFormat(width, height, fps); }

void VideoSender::pushFrame(const VideoFrame& frame) { branch_->pushFrame(frame); }

void VideoSender::pushFrame(std::shared_ptr<const std::uint8_t> bgrxPixels, int width, int height, int bytesPerRow,
                            std::int64_t timestampNs) {
  VideoFrame frame;
  frame.pixels = std::move(bgrxPixels);
  frame.width = width;
  frame.height = height;
  frame.strides[0] = bytesPerRow;
  // Zero or negative input gives size 0 instead of wrapping to a huge unsigned value. Widening
  // comes before the multiplication: 7680 bytes by 1080 rows gives 8294400.
  frame.size = height > 0 && bytesPerRow > 0 ? std::size_t(bytesPerRow) * std::size_t(height) : 0;
  frame.timestampNs = timestampNs;
  branch_->pushFrame(frame);
}

void VideoSender::setMaxBitrate(int bps) { branch_->setMaxBitrate(bps); }
void VideoSender::setMaxFramerate(int fps) { branch_->setMaxFramerate(fps); }
void VideoSender::requestKeyFrame() { branch_->requestKeyFrame(); }
int VideoSender::maxBitrate() const { return branch_->maxBitrate(); }
int VideoSender::targetBitrate() const { return branch_->targetBitrate(); }
int VideoSender::maxFramerate() const { return branch_->maxFramerate(); }
std::uint64_t VideoSender::encodedBytes() const { return branch_->stats().bytes.load(); }
std::uint64_t VideoSender::encodedFrames() const { return branch_->stats().frames.load(); }
std::uint64_t VideoSender::encodedKeyFrames() const { return branch_->stats().keyFrames.load(); }

}  // namespace quorvex::webrtc
