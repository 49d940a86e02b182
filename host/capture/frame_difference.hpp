#pragma once

#include <cstdint>

#include "host/capture/dirty_region.hpp"

namespace quorvex::host {

// Where a BGRx picture differs from the one before it, in tiles, for sources that send whole
// pictures without saying what changed. Reads both pictures in place (the caller keeps the
// previous one), so nothing is copied.
class FrameDifference {
 public:
  static constexpr int kTileSize = 32;

  // The tiles of a `width` × `height` picture where `current` differs from `previous` in colour.
  static DirtyRegion between(const std::uint8_t* previous, int previousBytesPerRow, const std::uint8_t* current,
                             int currentBytesPerRow, int width, int height);
};

}  // namespace quorvex::host
