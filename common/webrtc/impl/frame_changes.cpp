/*
 * Carries the record of what changed on screen from a captured frame to the encoder's macroblock
 * map. Lists are joined when one frame stands in for another, moved into output coordinates when
 * the picture is scaled, and finally turned into one byte per macroblock. Rounding and merging
 * only ever enlarge the changed area: a macroblock wrongly marked unchanged could be skipped and
 * keep showing old content. The functions share no state, so pacer and encoder threads can both
 * call them.
 */
#include "common/webrtc/impl/frame_changes.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex::webrtc::impl {
namespace {

constexpr std::size_t kMaxRects = 32;
constexpr int kMacroblock = 16;
// Bilinear and box filters read one source pixel beyond a rectangle's edge; in output pixels
// that is the scale factor, plus a margin for rounding.
constexpr int kScalerMargin = 2;

// Needs at least one rectangle, since it starts from the first.
FrameRect boundingBox(const std::vector<FrameRect>& rects) {
  int left = rects.front().x, top = rects.front().y;
  int right = left + rects.front().width, bottom = top + rects.front().height;
  for (const FrameRect& rect : rects) {
    left = std::min(left, rect.x);
    top = std::min(top, rect.y);
    right = std::max(right, rect.x + rect.width);
    bottom = std::max(bottom, rect.y + rect.height);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace

FrameChanges accumulateChanges(const FrameChanges& earlier, const FrameChanges& later) {
  // One unknown step makes the sum unknown. An empty list is different: it says nothing changed.
  if (!earlier || !later) return std::nullopt;
  std::vector<FrameRect> all;
  all.reserve(earlier->size() + later->size());
  for (const auto* list : {&*earlier, &*later}) {
    for (const FrameRect& rect : *list) {
      if (!rect.empty()) all.push_back(rect);
    }
  }
  // 20 and 13 rectangles make 33, so one box replaces them, including untouched area between them.
  if (all.size() > kMaxRects) all = {boundingBox(all)};
  return all;
}

std::vector<FrameRect> scaleChanges(const std::vector<FrameRect>& changed, int fromWidth, int fromHeight,
                                    const FrameRect& target) {
  std::vector<FrameRect> scaled;
  if (fromWidth <= 0 || fromHeight <= 0) return scaled;
  const double sx = double(target.width) / fromWidth;
  const double sy = double(target.height) / fromHeight;
  // Halving the width gives a reach of 1 + 2 = 3: x 101, width 10 becomes 47 to 59.
  const int reachX = int(std::ceil(sx)) + kScalerMargin;
  const int reachY = int(std::ceil(sy)) + kScalerMargin;
  for (const FrameRect& rect : changed) {
    if (rect.empty()) continue;
    const int left = int(std::floor(rect.x * sx)) - reachX;
    const int top = int(std::floor(rect.y * sy)) - reachY;
    const int right = int(std::ceil((rect.x + rect.width) * sx)) + reachX;
    const int bottom = int(std::ceil((rect.y + rect.height) * sy)) + reachY;
    const int clippedLeft = std::max(left, 0), clippedTop = std::max(top, 0);
    const int clippedRight = std::min(right, target.width), clippedBottom = std::min(bottom, target.height);
    if (clippedRight <= clippedLeft || clippedBottom <= clippedTop) continue;
    // Clipping was relative to the target, so its offset is added last.
    scaled.push_back({target.x + clippedLeft, target.y + clippedTop, clippedRight - clippedLeft,
                      clippedBottom - clippedTop});
  }
  return scaled;
}

std::vector<std::uint8_t> unchangedMacroblocks(int width, int height, const std::vector<FrameRect>& changed) {
  // Rounded up: height 1080 gives 68 rows. H264Encoder::encode ignores a map whose size differs
  // from its own count.
  const int columns = (std::max(width, 0) + kMacroblock - 1) / kMacroblock;
  const int rows = (std::max(height, 0) + kMacroblock - 1) / kMacroblock;
  std::vector<std::uint8_t> unchanged(std::size_t(columns) * std::size_t(rows), 1);
  for (const FrameRect& rect : changed) {
    // Clipped to the picture: the encoder pads the last row and column from the edge pixels, so
    // a change at the edge already marks the macroblock that holds the padding.
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, width), bottom = std::min(rect.y + rect.height, height);
    if (right <= left || bottom <= top) continue;
    // Right and bottom are exclusive, hence the - 1: x 16, width 16 clears column 1 alone, while x
    // 10, width 10 clears columns 0 and 1.
    for (int row = top / kMacroblock; row <= (bottom - 1) / kMacroblock; ++row) {
      std::fill_n(unchanged.begin() + std::ptrdiff_t(row) * columns + left / kMacroblock,
                  (right - 1) / kMacroblock - left / kMacroblock + 1, std::uint8_t{0});
    }
  }
  return unchanged;
}

}  // namespace quorvex::webrtc::impl
