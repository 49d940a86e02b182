#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/webrtc/impl/h264_encoder.hpp"

namespace quorvex::webrtc::impl {

// What a picture written beside the encoder's must agree on with its stream, read from the
// encoder's sequence and picture parameter sets.
struct H264StreamParams {
  int spsId = 0;
  int ppsId = 0;
  int log2MaxFrameNum = 4;
  int widthInMacroblocks = 0;
  int heightInMacroblocks = 0;
};

// The parameters of a stream whose pictures a raw patch frame may sit between, or nothing when
// the stream is of a kind it cannot: picture order from frame numbers (type 2), frames only,
// CAVLC, no weighted prediction, one slice group, deblocking control in the slice header.
std::optional<H264StreamParams> patchableStreamParams(const std::vector<std::uint8_t>& annexB);

// The frame_num of the access unit's first slice.
std::optional<int> frameNumOf(const std::vector<std::uint8_t>& annexB, const H264StreamParams& params);

// One access unit: a P picture that no later picture refers to, every macroblock skipped
// (copied from the reference) except the changed ones, which carry their samples raw. It
// costs almost nothing to make and is exact; it takes `frameNum` = the last reference
// picture's frame_num + 1. Two such pictures must not follow each other: the picture order of
// these streams is derived from frame numbers, which allows no run of non-reference pictures.
// `picture` is `width`×`height`; the macroblocks past its edges repeat its last row and column.
std::vector<std::uint8_t> rawPatchFrame(const H264StreamParams& params, int frameNum, const I420Picture& picture,
                                        int width, int height, const std::vector<std::uint8_t>& unchangedMacroblocks);

}  // namespace quorvex::webrtc::impl
