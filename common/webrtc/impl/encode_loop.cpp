#include "common/webrtc/impl/encode_loop.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "common/webrtc/impl/frame_changes.hpp"
#include "common/webrtc/impl/raw_patch_frame.hpp"

namespace quorvex::webrtc::impl {
namespace {

// Raw macroblocks cost 384 bytes and more.
constexpr std::size_t kRawMacroblockBytes = 388;

std::int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EncodeLoop::EncodeLoop(Hooks hooks, int maxBitrateKbps) : hooks_(std::move(hooks)) {
  settings_.rateLimit.kbps = maxBitrateKbps;
  settings_.patchBudgetKbps = maxBitrateKbps;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "video encoder");
    run();
  });
}

EncodeLoop::~EncodeLoop() { stop(); }

void EncodeLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void EncodeLoop::submit(const VideoFrame& frame) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (waiting_) {
      FrameChanges changed = accumulateChanges(waiting_->changed, frame.changed);
      waiting_ = frame;
      waiting_->changed = std::move(changed);
    } else {
      waiting_ = frame;
    }
  }
  wake_.notify_all();
}

void EncodeLoop::setOutputFormat(int width, int height, int fps) {
  std::lock_guard lock(mutex_);
  settings_.width = width;
  settings_.height = height;
  settings_.fps = fps;
}

void EncodeLoop::setRateLimit(H264Encoder::RateLimit limit) {
  std::lock_guard lock(mutex_);
  settings_.rateLimit = limit;
}

void EncodeLoop::setPatchBudget(int kbps) {
  std::lock_guard lock(mutex_);
  settings_.patchBudgetKbps = kbps;
}

void EncodeLoop::forceKeyFrame() {
  std::lock_guard lock(mutex_);
  keyFrameRequested_ = true;
}

void EncodeLoop::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
    if (stopping_) break;
    VideoFrame frame = std::move(*waiting_);
    waiting_.reset();
    const Settings settings = settings_;
    const bool keyFrame = keyFrameRequested_;
    keyFrameRequested_ = false;
    lock.unlock();
    encode(frame, settings, keyFrame);
    frame = {};  // the picture's buffer goes back to the capture before we sleep
    lock.lock();
  }
  lock.unlock();
  encoder_.reset();
}

void EncodeLoop::encode(const VideoFrame& frame, const Settings& settings, bool keyFrame) {
  const int width = (settings.width > 0 ? settings.width : frame.width) & ~1;
  const int height = (settings.height > 0 ? settings.height : frame.height) & ~1;
  if (width < 2 || height < 2) return;
  // The change list describes this frame against the one before it: it holds only when that
  // one went out.
  bool changesHold = lastEncoded_;
  lastEncoded_ = false;
  if (!encoder_ || encoder_->width() != width || encoder_->height() != height || encoder_->fps() != settings.fps) {
    encoder_ = H264Encoder::open({width, height, settings.fps, settings.rateLimit.kbps});
    patchParams_.reset();
    lastReferenceFrameNum_.reset();
    if (!encoder_) return;  // refused settings: frames go nowhere until they change
    patchParams_ = patchableStreamParams(encoder_->headers());
    if (hooks_.formatChanged) hooks_.formatChanged({width, height, settings.fps, settings.rateLimit.kbps});
    changesHold = false;
    keyFrame = true;
  }
  encoder_->setRateLimit(settings.rateLimit);
  const PictureFitter::Fitted fitted = fitter_.fit(frame, width, height);
  const bool known = changesHold && fitted.changed.has_value();
  const std::vector<std::uint8_t> unchanged =
      known ? unchangedMacroblocks(width, height, *fitted.changed) : std::vector<std::uint8_t>{};

  if (known && !keyFrame && sendPatch(fitted.picture, width, height, unchanged, settings.patchBudgetKbps)) {
    patchChanges_ = *fitted.changed;
    lastEncoded_ = true;
    return;
  }

  // The encoder's reference is the last picture it coded: a patch since then adds its changes.
  std::vector<std::uint8_t> unchangedSinceReference;
  if (patchChanges_) {
    const FrameChanges sinceReference = accumulateChanges(patchChanges_, known ? fitted.changed : std::nullopt);
    if (sinceReference) unchangedSinceReference = unchangedMacroblocks(width, height, *sinceReference);
    patchChanges_.reset();
  } else {
    unchangedSinceReference = unchanged;
  }
  if (!encoder_->encode(fitted.picture, unchangedSinceReference, keyFrame, steadyNowMs(), output_)) return;
  lastEncoded_ = true;
  if (patchParams_) lastReferenceFrameNum_ = frameNumOf(output_.annexB, *patchParams_);
  if (!output_.annexB.empty() && hooks_.encoded) hooks_.encoded(output_);
}

bool EncodeLoop::sendPatch(const I420Picture& picture, int width, int height, const std::vector<std::uint8_t>& unchanged,
                           int patchBudgetKbps) {
  // No two patches in a row, and none before the encoder has coded a picture to patch.
  if (patchChanges_ || !patchParams_ || !lastReferenceFrameNum_) return false;
  const auto changed = std::size_t(std::count(unchanged.begin(), unchanged.end(), std::uint8_t{0}));
  if (changed > maxPatchMacroblocks(patchBudgetKbps)) return false;
  // Raw pictures are cheap to make but not on the wire: past an eighth of the budget in a
  // second the encoder codes the change instead, at a fraction of the bytes.
  const auto now = std::chrono::steady_clock::now();
  while (!patchesSent_.empty() && now - patchesSent_.front().first > std::chrono::seconds(1)) patchesSent_.pop_front();
  std::size_t sentThisSecond = 0;
  for (const auto& [at, bytes] : patchesSent_) sentThisSecond += bytes;
  const std::size_t allowance = std::size_t(std::max(patchBudgetKbps, 0)) * 1000 / 8 / 8;
  if (sentThisSecond + changed * kRawMacroblockBytes > allowance) return false;
  output_.annexB = rawPatchFrame(*patchParams_, *lastReferenceFrameNum_ + 1, picture, width, height, unchanged);
  output_.keyFrame = false;
  patchesSent_.emplace_back(now, output_.annexB.size());
  if (hooks_.encoded) hooks_.encoded(output_);
  return true;
}

std::size_t EncodeLoop::maxPatchMacroblocks(int patchBudgetKbps) {
  // A patch stays under a quarter of one frame's share of the budget at 30 frames a second.
  return std::size_t(std::max(patchBudgetKbps, 0)) * 1000 / (30 * 4 * kRawMacroblockBytes * 8);
}

}  // namespace quorvex::webrtc::impl
