#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/webrtc/video_frame.hpp"

namespace quorvex::webrtc::impl {

using FrameChanges = std::optional<std::vector<FrameRect>>;  // unset: unknown, everything

// What changed over two steps, `earlier` then `later`: a frame that never reached the encoder
// hands its changes on to the one that replaces it. Past a few rectangles they merge into their
// bounding box.
FrameChanges accumulateChanges(const FrameChanges& earlier, const FrameChanges& later);

// Where the changes land in a picture scaled from `fromWidth`×`fromHeight` into `target`, grown
// by the scaler's reach so every output pixel they touch is covered.
std::vector<FrameRect> scaleChanges(const std::vector<FrameRect>& changed, int fromWidth, int fromHeight,
                                    const FrameRect& target);

// One byte per 16×16 macroblock of a `width`×`height` picture, in raster order: 1 where no
// change touches the macroblock, 0 where one does.
std::vector<std::uint8_t> unchangedMacroblocks(int width, int height, const std::vector<FrameRect>& changed);

}  // namespace quorvex::webrtc::impl
