#pragma once

#include <cstdint>
#include <vector>

#include "host/capture/dirty_region.hpp"

namespace quorvex::host {

// Finds where a BGRx picture differs from the one before it, in tiles, for sources that send
// whole pictures without saying what changed. Keeps its own copy of the last picture.
class FrameDifference {
 public:
  static constexpr int kTileSize = 32;

  FrameDifference(int width, int height);

  // The tiles of `pixels` that differ from the last picture (everything the first time), and
  // takes them into the copy.
  DirtyRegion update(const std::uint8_t* pixels, int bytesPerRow);

 private:
  int width_;
  int height_;
  bool first_ = true;
  std::vector<std::uint8_t> last_;  // width × 4 bytes per row
};

}  // namespace quorvex::host
