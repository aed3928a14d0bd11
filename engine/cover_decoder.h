// ztx's own delta coding, the cover coding: what a version entry of a patch
// with ztx's signature and an LZMA body may carry instead of the format's
// five-stream delta, marked by DeltaFlags bit 7 (delta_flags::kCoverCoding).
// Only ztx's applier reads it; docs/patch-format.md describes it with an
// example.
//
// The new file is a row of covers: runs of the address space
// (engine/delta_space.h) to which differences are added, byte by byte, modulo
// 256; the bytes no cover makes stand as they are in a stream of their own.
// The five stream lengths of the version entry are those of:
//
//   0 placement    per cover: varint uncovered bytes before it, varint length (>= 1)
//   1 addresses    per cover: signed varint, its address minus the end of the
//                  cover before (0 for the first)
//   2 runs         over the covered bytes in order, across covers: pairs of
//                  varints (zero differences, then differences from stream 3);
//                  never both 0
//   3 differences  the difference bytes of those runs
//   4 new bytes    the uncovered bytes, those before each cover and, when
//                  stream 0 ends, all that are left
//
// A varint is LEB128: 7 bits a byte, least significant first, the high bit
// set on every byte but the last, at most 32 bits. A signed varint holds
// zigzag (0, -1, 1, -2 ... as 0, 1, 2, 3 ...). TailLengthPeriod and
// InsertBlockSize are 0 and DeltaFlags holds bit 7, and bit 6 when the step
// predicts references (engine/reference_predictor.h): stream 0 then begins
// with the new image's layout, and the old file must be an image whose
// layout reads. Every stream is used
// up exactly and the output has exactly the size the step should make.
// Anything else is a damaged patch (message 1); an output that would grow
// beyond that size, or ends short of it, is message 12.
#pragma once

#include <cstdint>

#include "core/file_layer.h"
#include "core/script_format.h"
#include "core/ui_hooks.h"
#include "engine/delta_decoder.h"

namespace ztx {

enum CoverStream {
  kCoverPlacement = 0,
  kCoverAddresses = 1,
  kDifferenceRuns = 2,
  kDifferenceBytes = 3,
  kUncoveredBytes = 4,
};

namespace delta_flags {
constexpr std::uint8_t kCoverCoding = 0x80;  // the version's streams are the cover coding
// With kCoverCoding: the step predicts the references of a Windows image
// (engine/reference_predictor.h); stream 0 begins with the new image's layout.
constexpr std::uint8_t kPredictedReferences = 0x40;
}  // namespace delta_flags

// Whether a version entry's streams are the cover coding: DeltaFlags bit 7 in
// a patch that reads ztx's own codings (core/container.h ReadsOwnCodings).
inline bool UsesCoverCoding(bool own_codings, const SourceVersion& version) {
  return own_codings && (version.delta_flags & delta_flags::kCoverCoding) != 0;
}

// Rebuilds the output as ApplyDelta does, from the cover coding's streams:
// 0, 1, 12, 38 or 13 (a cancel) with the output's CRC and length.
DeltaResult ApplyCoverDelta(FileLayer& files, const DeltaFiles& io, const SourceVersion& version,
                            std::uint32_t output_size, UiHooks& ui);

}  // namespace ztx
