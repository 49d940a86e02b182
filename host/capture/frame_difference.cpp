#include "frame_difference.hpp"

#include <algorithm>
#include <cstring>

namespace quorvex::host {
namespace {

// Whether two runs of BGRx pixels differ in colour; the unused fourth byte may hold anything.
bool coloursDiffer(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
  constexpr std::uint64_t kColourMask = 0x00FFFFFF00FFFFFFull;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t left, right;
    std::memcpy(&left, a + i, 8);
    std::memcpy(&right, b + i, 8);
    if (((left ^ right) & kColourMask) != 0) return true;
  }
  for (; i < bytes; i += 4) {
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return true;
  }
  return false;
}

}  // namespace

FrameDifference::FrameDifference(int width, int height)
    : width_(width), height_(height), last_(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height)) {}

DirtyRegion FrameDifference::update(const std::uint8_t* pixels, int bytesPerRow) {
  DirtyRegion changed;
  const std::size_t lastStride = static_cast<std::size_t>(width_) * 4;
  const int columns = (width_ + kTileSize - 1) / kTileSize;
  std::vector<bool> tileChanged(static_cast<std::size_t>(columns));
  for (int bandTop = 0; bandTop < height_; bandTop += kTileSize) {
    const int bandHeight = std::min(kTileSize, height_ - bandTop);
    std::fill(tileChanged.begin(), tileChanged.end(), first_);
    if (!first_) {
      for (int y = bandTop; y < bandTop + bandHeight; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * bytesPerRow;
        const std::uint8_t* kept = last_.data() + static_cast<std::size_t>(y) * lastStride;
        if (!coloursDiffer(row, kept, lastStride)) continue;  // most rows of most frames
        for (int column = 0; column < columns; ++column) {
          if (tileChanged[std::size_t(column)]) continue;
          const int x = column * kTileSize;
          const std::size_t bytes = static_cast<std::size_t>(std::min(kTileSize, width_ - x)) * 4;
          if (coloursDiffer(row + x * 4, kept + x * 4, bytes)) tileChanged[std::size_t(column)] = true;
        }
      }
    }
    for (int column = 0; column < columns;) {
      if (!tileChanged[std::size_t(column)]) {
        ++column;
        continue;
      }
      // Neighbouring changed tiles of a band go as one rectangle.
      int end = column;
      while (end < columns && tileChanged[std::size_t(end)]) ++end;
      const int x = column * kTileSize;
      const int width = std::min(end * kTileSize, width_) - x;
      for (int y = bandTop; y < bandTop + bandHeight; ++y) {
        std::memcpy(last_.data() + static_cast<std::size_t>(y) * lastStride + static_cast<std::size_t>(x) * 4,
                    pixels + static_cast<std::ptrdiff_t>(y) * bytesPerRow + x * 4, static_cast<std::size_t>(width) * 4);
      }
      changed.add(PixelRect{x, bandTop, width, bandHeight});
      column = end;
    }
  }
  first_ = false;
  return changed;
}

}  // namespace quorvex::host
