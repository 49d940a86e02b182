#pragma once

#include <cstddef>

namespace quorvex::protocol {

// How a receiver measures a frame: the host counts UTF-8 bytes, the viewer counts the
// UTF-16 code units its UI toolkit calls characters.
enum class LengthUnit { Utf8Bytes, Utf16Units };

struct FrameLimit {
  std::size_t maxLength = 0;
  LengthUnit unit = LengthUnit::Utf8Bytes;
};

inline constexpr std::size_t kSignalingFrameLimitBytes = 98'304;
inline constexpr std::size_t kSignalingFrameLimitChars = 98'304;
inline constexpr std::size_t kLockedControlLimitBytes = 8'192;
inline constexpr std::size_t kUnlockedControlLimitBytes = 3'145'728;
inline constexpr std::size_t kViewerControlLimitChars = 3'145'728;
inline constexpr std::size_t kCandidateTextLimit = 4'096;  // host: bytes, viewer: characters
inline constexpr std::size_t kFileChunkDataLimitBytes = 262'144;

inline constexpr FrameLimit kHostSignalingFrameLimit{kSignalingFrameLimitBytes, LengthUnit::Utf8Bytes};
inline constexpr FrameLimit kViewerSignalingFrameLimit{kSignalingFrameLimitChars, LengthUnit::Utf16Units};
inline constexpr FrameLimit kHostLockedControlLimit{kLockedControlLimitBytes, LengthUnit::Utf8Bytes};
inline constexpr FrameLimit kHostUnlockedControlLimit{kUnlockedControlLimitBytes, LengthUnit::Utf8Bytes};
inline constexpr FrameLimit kViewerControlLimit{kViewerControlLimitChars, LengthUnit::Utf16Units};

// No message of either catalogue nests deeper than a few levels; the bound keeps a hostile
// frame from driving recursive copies and serialisation into a stack overflow.
inline constexpr std::size_t kMaxJsonNesting = 32;

constexpr FrameLimit hostControlLimit(bool pinUnlocked) {
  return pinUnlocked ? kHostUnlockedControlLimit : kHostLockedControlLimit;
}

}  // namespace quorvex::protocol
