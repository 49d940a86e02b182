/*
 * Writes an H.264 P picture by hand that can stand beside an encoder's own pictures. The parameter
 * sets are parsed first, and streams are refused whose slice headers would need other fields than
 * the writer puts out. The frame_num reader depends on the field width found there, and
 * rawPatchFrame takes the same parameters to write one slice of skip runs and raw macroblocks.
 * Parameters and frame number therefore have to come from the same stream.
 */
#include "common/webrtc/impl/raw_patch_frame.hpp"

#include <algorithm>

#include "common/webrtc/impl/h264_bitstream.hpp"

namespace quorvex::webrtc::impl {
namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr std::uint32_t kSliceTypeP = 5;  // every slice of the picture is P
// I_PCM is type 25 among the intra types, which a P slice numbers after its five inter types: 25 +
// 5 = 30.
constexpr std::uint32_t kMbTypeIPcmInP = 30;
constexpr std::uint32_t kDeblockingOff = 1;

// The profiles whose sequence parameter sets carry the chroma and bit-depth fields.
bool hasChromaFields(std::uint32_t profile) {
  for (std::uint32_t high : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
    if (profile == high) return true;
  }
  return false;
}

struct Sps {
  std::uint32_t id = 0;
  std::uint32_t log2MaxFrameNum = 0;
  std::uint32_t widthInMacroblocks = 0;
  std::uint32_t heightInMacroblocks = 0;
};

std::optional<Sps> parseSps(const NalUnit& nal) {
  // Parsing starts after the one-byte NAL header. The fields are read in stream order, so even
  // those whose values are not used have to be consumed.
  BitReader reader(rbspOf(nal.data + 1, nal.size - 1));
  auto profile = reader.bits(8);
  if (!profile || !reader.bits(16)) return std::nullopt;  // constraint flags, level
  Sps sps;
  auto id = reader.ue();
  if (!id) return std::nullopt;
  sps.id = *id;
  if (hasChromaFields(*profile)) return std::nullopt;  // not what our encoder makes
  auto log2MaxFrameNumMinus4 = reader.ue();
  auto pocType = reader.ue();
  // An empty optional compares unequal to 2, so a failed read is refused as well. Type 2 adds no
  // picture order fields, either here or in the slice header.
  if (!log2MaxFrameNumMinus4 || *log2MaxFrameNumMinus4 > 12 || pocType != 2u) return std::nullopt;
  sps.log2MaxFrameNum = *log2MaxFrameNumMinus4 + 4;
  auto refFrames = reader.ue();
  auto gaps = reader.bits(1);
  auto widthMinus1 = reader.ue();
  auto heightMinus1 = reader.ue();
  auto framesOnly = reader.bits(1);
  // With frames only, the slice header has no field flag and the height counts whole macroblock
  // rows.
  if (!refFrames || !gaps || !widthMinus1 || !heightMinus1 || framesOnly != 1u) return std::nullopt;
  // These are coded sizes before cropping: a 1920×1080 picture has 120×68 macroblocks, 1088 rows.
  sps.widthInMacroblocks = *widthMinus1 + 1;
  sps.heightInMacroblocks = *heightMinus1 + 1;
  return sps;
}

struct Pps {
  std::uint32_t id = 0;
  std::uint32_t spsId = 0;
};

std::optional<Pps> parsePps(const NalUnit& nal) {
  BitReader reader(rbspOf(nal.data + 1, nal.size - 1));
  Pps pps;
  auto id = reader.ue();
  auto spsId = reader.ue();
  auto cabac = reader.bits(1);
  auto bottomFieldPoc = reader.bits(1);
  auto sliceGroupsMinus1 = reader.ue();
  // With a single slice group no group map follows, so the next code read is the reference count.
  if (!id || !spsId || cabac != 0u || !bottomFieldPoc || sliceGroupsMinus1 != 0u) return std::nullopt;
  pps.id = *id;
  pps.spsId = *spsId;
  auto refsL0 = reader.ue();
  auto refsL1 = reader.ue();
  auto weighted = reader.bits(1);
  auto weightedBi = reader.bits(2);
  auto initQp = reader.se();
  auto initQs = reader.se();
  auto chromaQpOffset = reader.se();
  auto deblockingControl = reader.bits(1);
  auto constrainedIntra = reader.bits(1);
  auto redundantPicCount = reader.bits(1);
  // These flags decide which fields a slice header holds. rawPatchFrame writes the deblocking
  // field, but no weight table and no redundant picture count, so the flags have to match that.
  if (!refsL0 || !refsL1 || weighted != 0u || !weightedBi || !initQp || !initQs || !chromaQpOffset ||
      deblockingControl != 1u || !constrainedIntra || redundantPicCount != 0u) {
    return std::nullopt;
  }
  return pps;
}

void writeRawMacroblock(BitWriter& writer, const I420Picture& picture, int width, int height, int mbX, int mbY) {
  writer.ue(kMbTypeIPcmInP);
  // The samples of an I_PCM macroblock start on a byte boundary.
  writer.byteAlignWithZeros();
  auto samples = [&](int plane, int size, int planeWidth, int planeHeight) {
    for (int y = 0; y < size; ++y) {
      // Clamping repeats the last row: for 1080 rows, macroblock row 67 would reach row 1087 and
      // reads row 1079 instead.
      const int row = std::min(mbY * size + y, planeHeight - 1);
      const std::uint8_t* line = picture.planes[plane] + std::size_t(row) * std::size_t(picture.strides[plane]);
      for (int x = 0; x < size; ++x) writer.byte(line[std::min(mbX * size + x, planeWidth - 1)]);
    }
  };
  samples(0, 16, width, height);
  samples(1, 8, width / 2, height / 2);
  samples(2, 8, width / 2, height / 2);
}

}  // namespace

std::optional<H264StreamParams> patchableStreamParams(const std::vector<std::uint8_t>& annexB) {
  std::optional<Sps> sps;
  std::optional<Pps> pps;
  // The last set of each type wins, so a later one that fails to parse clears an earlier good one.
  for (const NalUnit& nal : nalUnitsOf(annexB)) {
    if (nal.size < 2) continue;
    if (nal.type() == kNalSps) sps = parseSps(nal);
    if (nal.type() == kNalPps) pps = parsePps(nal);
  }
  if (!sps || !pps || pps->spsId != sps->id) return std::nullopt;
  return H264StreamParams{int(sps->id), int(pps->id), int(sps->log2MaxFrameNum), int(sps->widthInMacroblocks),
                          int(sps->heightInMacroblocks)};
}

std::optional<int> frameNumOf(const std::vector<std::uint8_t>& annexB, const H264StreamParams& params) {
  for (const NalUnit& nal : nalUnitsOf(annexB)) {
    if (nal.size < 2 || (nal.type() != kNalSlice && nal.type() != kNalIdrSlice)) continue;
    // The fields wanted stand at the very start of the slice, so 16 bytes are enough and the rest
    // need not be unpacked.
    BitReader reader(rbspOf(nal.data + 1, std::min<std::size_t>(nal.size - 1, 16)));
    // Skips first_mb_in_slice, slice_type and the picture parameter set id, which precede
    // frame_num.
    if (!reader.ue() || !reader.ue() || !reader.ue()) return std::nullopt;
    auto frameNum = reader.bits(params.log2MaxFrameNum);
    if (!frameNum) return std::nullopt;
    return int(*frameNum);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> rawPatchFrame(const H264StreamParams& params, int frameNum, const I420Picture& picture,
                                        int width, int height, const std::vector<std::uint8_t>& unchangedMacroblocks) {
  BitWriter writer;
  writer.ue(0);  // first_mb_in_slice
  writer.ue(kSliceTypeP);
  writer.ue(std::uint32_t(params.ppsId));
  // frame_num wraps at its field width: with 4 bits, 16 is written as 0.
  writer.bits(std::uint32_t(frameNum) & ((1U << params.log2MaxFrameNum) - 1), params.log2MaxFrameNum);
  writer.bits(0, 1);  // num_ref_idx_active_override_flag
  writer.bits(0, 1);  // ref_pic_list_modification_flag_l0
  // No reference marking comes before this field, because the NAL unit is marked as a
  // non-reference.
  writer.se(0);       // slice_qp_delta: raw samples have no quantizer
  writer.ue(kDeblockingOff);  // the raw samples are exact; leave them so

  const int macroblocks = params.widthInMacroblocks * params.heightInMacroblocks;
  std::uint32_t skipped = 0;
  for (int mb = 0; mb < macroblocks; ++mb) {
    // Macroblocks beyond the end of the map count as changed, so an empty map sends the whole
    // picture raw.
    if (std::size_t(mb) < unchangedMacroblocks.size() && unchangedMacroblocks[std::size_t(mb)] != 0) {
      ++skipped;
      continue;
    }
    // CAVLC wants a skip run before each coded macroblock, even a run of 0. The map 1, 1, 0, 0, 1
    // gives run 2, raw, run 0, raw, and a closing run of 1.
    writer.ue(skipped);
    skipped = 0;
    writeRawMacroblock(writer, picture, width, height, mb % params.widthInMacroblocks, mb / params.widthInMacroblocks);
  }
  if (skipped > 0) writer.ue(skipped);
  writer.trailingBits();

  std::vector<std::uint8_t> annexB{0, 0, 0, 1, std::uint8_t(kNalSlice)};  // nal_ref_idc 0: not a reference
  // Raw samples may contain the bytes of a start code, which must not appear unescaped inside a
  // NAL unit.
  appendEscaped(writer.bytes(), annexB);
  return annexB;
}

}  // namespace quorvex::webrtc::impl
