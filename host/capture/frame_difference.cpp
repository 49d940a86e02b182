#include "frame_difference.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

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

DirtyRegion FrameDifference::between(const std::uint8_t* previous, int previousBytesPerRow, const std::uint8_t* current,
                                     int currentBytesPerRow, int width, int height) {
  DirtyRegion changed;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const int columns = (width + kTileSize - 1) / kTileSize;
  std::vector<bool> tileChanged(static_cast<std::size_t>(columns));
  for (int bandTop = 0; bandTop < height; bandTop += kTileSize) {
    const int bandHeight = std::min(kTileSize, height - bandTop);
    std::fill(tileChanged.begin(), tileChanged.end(), false);
    int changedTiles = 0;
    for (int y = bandTop; y < bandTop + bandHeight && changedTiles < columns; ++y) {
      const std::uint8_t* now = current + static_cast<std::ptrdiff_t>(y) * currentBytesPerRow;
      const std::uint8_t* before = previous + static_cast<std::ptrdiff_t>(y) * previousBytesPerRow;
      if (!coloursDiffer(now, before, rowBytes)) continue;  // most rows of most frames
      for (int column = 0; column < columns; ++column) {
        if (tileChanged[std::size_t(column)]) continue;
        const int x = column * kTileSize;
        const std::size_t bytes = static_cast<std::size_t>(std::min(kTileSize, width - x)) * 4;
        if (coloursDiffer(now + x * 4, before + x * 4, bytes)) {
          tileChanged[std::size_t(column)] = true;
          ++changedTiles;
        }
      }
    }
    // Neighbouring changed tiles of a band go as one rectangle.
    for (int column = 0; column < columns;) {
      if (!tileChanged[std::size_t(column)]) {
        ++column;
        continue;
      }
      int end = column;
      while (end < columns && tileChanged[std::size_t(end)]) ++end;
      const int x = column * kTileSize;
      changed.add(webrtc::FrameRect{x, bandTop, std::min(end * kTileSize, width) - x, bandHeight});
      column = end;
    }
  }
  return changed;
}

}  // namespace quorvex::host
